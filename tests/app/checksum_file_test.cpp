#include "app/checksum_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.h"
#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadFile;
using testing::TreeOf;
using testing::TTempDir;
using testing::WriteFile;

// What `sha256sum -c NAME` run in `folder` exits with: 0 when the file named by the checksum
// file has the SHA-256 it gives, 1 when not. Windows has no sha256sum: there the one line is read
// as sha256sum reads it (a leading backslash: the name's backslashes and line feeds escaped) and
// the file's SHA-256 is the system's.
int Sha256sumCheck(const std::string& folder, const std::string& name) {
#ifndef _WIN32
  return testing::RunShell("sha256sum -c '" + name + "'", folder).exitCode;
#else
  std::string line = ReadFile(Utf8Path(folder) / Utf8Path(name));
  if (line.empty() || line.back() != '\n') return 1;
  line.pop_back();
  const bool escaped = line.starts_with('\\');
  if (escaped) line.erase(0, 1);
  if (line.size() < 66 || line.compare(64, 2, "  ") != 0) return 1;
  std::string file;
  for (size_t i = 66; i < line.size(); ++i) {
    if (escaped && line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      file += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      file += line[i];
    }
  }
  return line.substr(0, 64) == testing::Sha256sumOf(Utf8Of(Utf8Path(folder) / Utf8Path(file))) ? 0
                                                                                               : 1;
#endif
}

// SHA-256 of "abc".
constexpr char AbcHash[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ChecksumLine, NamesTheFileAsSha256sumDoes) {
  struct Case {
    std::string name, line;
  };
  const std::string hex = AbcHash;
  const Case cases[] = {
      {"out.kvrmeridon", hex + "  out.kvrmeridon\n"},
      {"two  blanks.kvrmeridon", hex + "  two  blanks.kvrmeridon\n"},
      {"back\\slash", "\\" + hex + "  back\\\\slash\n"},
      {"line\nfeed", "\\" + hex + "  line\\nfeed\n"},
      {"carriage\rreturn", "\\" + hex + "  carriage\\rreturn\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChecksumLine(hex, c.name), c.line) << c.name;
}

TEST(ChecksumFile, LiesBesideThePackageAndSha256sumChecksIt) {
#ifndef _WIN32
  const std::string name = "odd \\ name.kvrmeridon";
  const std::string line = std::string("\\") + AbcHash + "  odd \\\\ name.kvrmeridon\n";
#else  // a backslash separates folders there
  const std::string name = "odd  name.kvrmeridon";
  const std::string line = std::string(AbcHash) + "  odd  name.kvrmeridon\n";
#endif
  TTempDir dir;
  const std::string package = dir.str(name);
  WriteFile(package, "abc");
  WriteChecksumFile(package, AbcHash);
  EXPECT_EQ(ChecksumFilePath(package), package + ".sha256");
  EXPECT_EQ(ReadFile(package + ".sha256"), line);
  EXPECT_EQ(Sha256sumCheck(dir.str(), name + ".sha256"), 0);
  WriteFile(package, "abd");
  EXPECT_EQ(Sha256sumCheck(dir.str(), name + ".sha256"), 1);
}

#ifndef _WIN32  // permission bits: POSIX only
TEST(ChecksumFile, ReplacesAnOldOneAndTakesThePackagesPermissions) {
  TTempDir dir;
  const std::string package = dir.str("out.kvrmeridon");
  WriteFile(package, "abc");
  WriteFile(package + ".sha256", "an old line\n");
  fs::permissions(package, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteChecksumFile(package, AbcHash);
  EXPECT_EQ(ReadFile(package + ".sha256"), std::string(AbcHash) + "  out.kvrmeridon\n");
  EXPECT_EQ(fs::status(package + ".sha256").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THAT(TreeOf(dir.str()), ElementsAre("out.kvrmeridon", "out.kvrmeridon.sha256"));
}
#endif

TEST(ChecksumFile, FailuresRaiseAndLeaveNoTemporaryFile) {
  TTempDir dir;
  const std::string package = dir.str("out.kvrmeridon");
  WriteFile(package, "abc");
  try {
    WriteChecksumFile(package, "");
    ADD_FAILURE() << "no error";
  } catch (const EKVRError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot write the checksum file \"" + package +
                                    ".sha256\": the package's SHA-256 is not known"));
  }
  // A folder in the checksum file's place cannot be replaced.
  fs::create_directories(package + ".sha256/inside");
  EXPECT_THROW(WriteChecksumFile(package, AbcHash), EKVRError);
  EXPECT_THAT(TreeOf(dir.str()), ElementsAre("out.kvrmeridon", "out.kvrmeridon.sha256",
                                             "out.kvrmeridon.sha256/inside"));
  std::string why;
  EXPECT_FALSE(RemoveChecksumFile(package, &why));
  EXPECT_THAT(why, ::testing::Not(::testing::IsEmpty()));
  EXPECT_THROW(WriteChecksumFile(dir.str("missing/out.kvrmeridon"), AbcHash), EKVRError);
}

// The temporary name beside the package is short whatever the package's name: every package
// whose checksum file's name the file system can hold gets one.
TEST(ChecksumFile, LongPackageNamesGetOneToo) {
  TTempDir dir;
  for (const size_t length : {241u, 244u, 248u}) {
    const std::string package = dir.str(std::string(length - 11, 'x') + ".kvrmeridon");
    WriteFile(package, "abc");
    WriteChecksumFile(package, AbcHash);
    EXPECT_EQ(Sha256sumCheck(dir.str(), Utf8Of(Utf8Path(package).filename()) + ".sha256"), 0)
        << length;
  }
  EXPECT_EQ(TreeOf(dir.str()).size(), 6u);
}

}  // namespace
}  // namespace kvr
