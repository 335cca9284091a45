#pragma once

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

  TTempDir dir;
  testing::TTempEnvironment env{dir.str("temp")};
  std::string source;
  std::string destination;
};

}  // namespace kvr::testing
