#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_fixture.h"

namespace kvr::testing {

// A run's folders: the case at case.SNFN, "temp" pointing at temp/ and a previous package at
// out/package.kvrmeridon, all in the test's own folder.
class TSafetyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "temp");
    std::filesystem::create_directories(dir.path() / "out");
    source = dir.str("case.SNFN");
    destination = dir.str("out/package.kvrmeridon");
    WriteFile(destination, "previous package");
  }
  std::vector<std::string> WorkFolders() const { return TreeOf(dir.str("temp/Kavrane")); }

  // A run killed while its archiver ran leaves its working folder and the package's build folder,
  // each with its owner file.
  void ExpectWhatAKilledRunLeaves() const {
    EXPECT_THAT(WorkFolders(), ::testing::Contains(::testing::EndsWith(".owner")).Times(2));
    // The destination, the build folder and its owner.
    EXPECT_EQ(TreeOf(dir.str("out")).size(), 3u);
  }
  // The next run (its exit code and standard error) exports and removes all of that.
  void ExpectTheNextRunExportsAndRemovesIt(int exitCode, const std::string& err) const {
    EXPECT_EQ(exitCode, 0) << err;
    EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
    EXPECT_THAT(TreeOf(dir.str("out")),
                ::testing::ElementsAre("package.kvrmeridon", "package.kvrmeridon.sha256"));
    EXPECT_THAT(WorkFolders(), ::testing::IsEmpty());
  }

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  std::string source;
  std::string destination;
};

}  // namespace kvr::testing
