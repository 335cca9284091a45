/*
 * Checks, without starting any archiver, the exact argument lists the 7-Zip wrapper builds for
 * compressing, extracting everything and extracting one file. It also checks two cases that need
 * no archiver at all: FindArchiver returning an empty string when nothing is found, and the error
 * the wrapper raises when it has no archiver, whose text differs between Windows and POSIX.
 */
#include "archive/zip_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_test_support.h"
#include "common/errors.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using ::testing::IsEmpty;
using testing::TTempDir;

using TArgs = std::vector<std::string>;

TEST(TKVR7ZipManagerArguments, CompressSwitchesThenArchiveThenAllOfTheFolder) {
  // The archive path with a space stays one element, and "*" comes last so the archiver packs
  // everything in its working folder.
  EXPECT_EQ(TKVR7ZipManager::CompressArguments("/out/a b.kvrmeridon"),
            (TArgs{"a", "-tzip", "-ssw", "-up0q0r2x1y1z1w2", "-mx1", "/out/a b.kvrmeridon", "*"}));
}

TEST(TKVR7ZipManagerArguments, ExtractAndExtractFile) {
  EXPECT_EQ(TKVR7ZipManager::ExtractArguments("/in/c.zip", "/t"),
            (TArgs{"x", "-aoa", "/in/c.zip", "-o/t/"}));
  // The output folder becomes one "-o" argument ending in exactly one slash, whether or not the
  // caller gave a trailing slash.
  EXPECT_EQ(TKVR7ZipManager::ExtractArguments("/in/c.zip", "/t/"),
            (TArgs{"x", "-aoa", "/in/c.zip", "-o/t/"}));
  // The file name comes after the output switch and is followed by "-r", which is how ExtractFile
  // finds sub/s.txt from a bare "s.txt" in the POSIX test.
  EXPECT_EQ(TKVR7ZipManager::ExtractFileArguments("/in/c.zip", "meta.txt", "/t"),
            (TArgs{"x", "-aoa", "/in/c.zip", "-o/t/", "meta.txt", "-r"}));
}

using TPath = testing::TPathForOneTest;

TEST(FindArchiver, EmptyWhenNoneIsFound) {
  TTempDir dir;
  // The only folder searched is an empty temporary one, so no archiver is found.
  TPath path(dir.str());
  EXPECT_THAT(FindArchiver(), IsEmpty());
}

// The message names the files as the user would look for them on this system.
TEST(TKVR7ZipManager, WithoutAnArchiverSaysWhereItLooked) {
  TTempDir dir;
#ifdef _WIN32
  const std::string where =
      "looked for addins\\7zip\\7za.exe beside the program and for 7za.exe, 7zz.exe and 7z.exe "
      "on the PATH";
#else
  const std::string where =
      "looked for addins/7zip/7za beside the program and for 7za, 7zz and 7z on the PATH";
#endif
  // With an empty archiver path, Extract throws before anything runs; the message is a fixed
  // prefix followed by the platform's list of places it looked.
  TKVR7ZipManager manager("");
  try {
    manager.Extract(dir.str("in.zip"), dir.str());
    FAIL() << "ran without an archiver";
  } catch (const EArchiverError& error) {
    EXPECT_EQ(error.what(), "no 7-Zip archiver found: " + where);
  }
}

}  // namespace
}  // namespace kvr
