#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_fixture.h"
#include "platform/utf8_path.h"

namespace kvr::testing {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records of a report by case file.
inline std::map<std::string, nlohmann::json> RecordsByCase(const std::string& report) {
  std::map<std::string, nlohmann::json> records;
  for (const std::string& line : Lines(ReadFile(report))) {
    nlohmann::json record = nlohmann::json::parse(line);
    // The key first: json's assignment takes its operand by value, built before the key.
    const std::string caseFile = record.at("case").get<std::string>();
    records[caseFile] = std::move(record);
  }
  return records;
}

// A batch's folders: the cases, the output folder and "temp" pointing at a folder of the test's.
class TBatchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "temp");
    std::filesystem::create_directories(dir.path() / "out");
    std::filesystem::create_directories(dir.path() / "cases");
  }
  std::string Case(const std::string& name) const {
    return Utf8Of(dir.path() / "cases" / Utf8Path(name));
  }
  std::string Out(const std::string& name = {}) const {
    return Utf8Of(dir.path() / "out" / Utf8Path(name));
  }
  std::vector<std::string> WorkFolders() const { return TreeOf(dir.str("temp/Kavrane")); }
  // A stopped batch leaves only its report, holding the `running` jobs it stopped, and no
  // working folder.
  void ExpectWhatAStoppedBatchLeaves(size_t running) const {
    EXPECT_THAT(TreeOf(Out()), ::testing::ElementsAre("export-report.jsonl"));
    const auto records = RecordsByCase(Out("export-report.jsonl"));
    ASSERT_EQ(records.size(), running);
    for (const auto& [caseFile, record] : records) {
      EXPECT_EQ(record.at("status"), "STOPPED") << caseFile;
      EXPECT_EQ(record.at("error"), "the export was stopped") << caseFile;
    }
    EXPECT_THAT(WorkFolders(), ::testing::IsEmpty());
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
};

}  // namespace kvr::testing
