// The 7-Zip wrapper driving the real 7za and shell scripts standing in for it (a grandchild the
// script starts, /proc to see it gone, permission bits, PATH of executable scripts): POSIX only;
// zip_manager_windows_test.cpp has the stop, the time-out and the PATH search as Windows has them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <thread>

#include "archive/zip_manager.h"
#include "archive_test_support.h"
#include "common/errors.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::ReadFile;
using testing::ReadZip;
using testing::TTempDir;
using ::testing::UnorderedElementsAre;
using testing::WriteFile;

using TArgs = std::vector<std::string>;

// An executable shell script standing in for 7-Zip.
std::string WriteFakeArchiver(const TTempDir& dir, const std::string& body) {
  // The script is always written to the same name, fake7za, in the test's folder, so a second call
  // in one test overwrites the first; the folder listings checked later expect exactly one
  // "fake7za" entry.
  const fs::path path = dir.path() / "fake7za";
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  // This sets the bits outright to read, write and execute for the owner only; without the execute
  // bit the kernel would refuse to run the script as a program.
  fs::permissions(path, fs::perms::owner_all);
  return Utf8Of(path);
}

// What a folder holds, names only, so a test can check nothing was left behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(Utf8Of(entry.path().filename()));
  // directory_iterator gives no defined order, so the names are sorted before a test compares them
  // with a fixed list; in byte order "{GUID}" comes after lowercase names such as
  // "out.kvrmeridon", which is why it is listed last.
  std::sort(names.begin(), names.end());
  return names;
}

// A folder this process cannot create files in: read-only for an ordinary user; as root,
// which ignores permission bits, a folder of the kernel's own file system.
fs::path UnwritableFolder(const TTempDir& dir) {
  // Permission bits do not stop root, so a read-only folder would not test anything; the tests
  // only check that no out.kvrmeridon appears in whatever folder is returned.
  if (geteuid() == 0) return "/sys";
  const fs::path folder = dir.path() / "readonly";
  fs::create_directory(folder);
  // With read and execute but no write bit, the folder can be listed and entered but no file can
  // be created in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return folder;
}

// The folder name holds a quote, a dollar sign and parentheses, and the archive name holds a
// semicolon; a shell would split or run them, so the literal names arriving and the archive
// appearing under its own name show each argument reaches the program unchanged.
TEST(TKVR7ZipManager, PassesTheArgumentsUnchangedWithoutAShell) {
  TTempDir dir;
  const std::string archiver = FindArchiver();
  ASSERT_FALSE(archiver.empty()) << "7-Zip is not installed";
  // The fake writes one argument a line and the folder it runs in, then lets 7-Zip work.
  const std::string fake = WriteFakeArchiver(
      dir, "for a in \"$@\"; do echo \"$a\"; done > \"" + dir.str("args") + "\"\npwd > \"" +
               dir.str("cwd") + "\"\nexec '" + archiver + "' \"$@\" > /dev/null");
  fs::create_directory(dir.path() / "it's $(here)");
  WriteFile(dir.path() / "it's $(here)" / "a.txt", "alpha");
  TKVR7ZipManager manager(fake);
  manager.Compress(dir.str("out; rm -rf x.zip"), dir.str("it's $(here)"));
  const std::string args = ReadFile(dir.path() / "args");
  // The switches are pinned in order; they are the same list that CompressArguments is expected to
  // return in zip_manager_test.cpp.
  EXPECT_THAT(args, ::testing::StartsWith("a\n-tzip\n-ssw\n-up0q0r2x1y1z1w2\n-mx1\n"));
  EXPECT_THAT(args, ::testing::EndsWith("\n*\n"));
  // The archiver runs inside the source folder, which is why the final "*" picks up the folder's
  // contents with paths relative to it.
  EXPECT_EQ(ReadFile(dir.path() / "cwd"), dir.str("it's $(here)") + "\n");
  EXPECT_THAT(ReadZip(dir.str("out; rm -rf x.zip")), UnorderedElementsAre(Pair("a.txt", "alpha")));
}

// Each test gets a fresh temporary folder with a source holding a plain file, a dot file and a
// file in a subfolder; SetUp fails the test when 7-Zip is missing.
class TKVR7ZipManagerCompress : public ::testing::Test {
 protected:
  void SetUp() override {
    archiver = FindArchiver();
    ASSERT_FALSE(archiver.empty()) << "7-Zip is not installed";
    source = dir.path() / "{GUID}";
    fs::create_directories(source / "sub");
    WriteFile(source / "a.txt", "alpha");
    WriteFile(source / ".dot", "dot");
    WriteFile(source / "sub/s.txt", "sub");
  }
  TTempDir dir;
  std::string archiver;
  fs::path source;
};

TEST_F(TKVR7ZipManagerCompress, StoresExactlyTheFolderWithRelativePaths) {
  TKVR7ZipManager manager(archiver);
  manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
  EXPECT_THAT(ReadZip(dir.str("out.kvrmeridon")),
              UnorderedElementsAre(Pair("a.txt", "alpha"), Pair(".dot", "dot"), Pair("sub/", ""),
                                   Pair("sub/s.txt", "sub")));
  // Only the archive and the source remain, so no temporary file is left beside the destination.
  EXPECT_THAT(Names(dir.path()), (TArgs{"out.kvrmeridon", "{GUID}"}));
}

TEST_F(TKVR7ZipManagerCompress, NameWithoutExtensionIsKeptAsGiven) {
  TKVR7ZipManager manager(archiver);
  // The source is given with a trailing slash, and the package.zip check shows no ".zip" is added
  // to a bare destination name.
  manager.Compress(dir.str("package"), Utf8Of(source) + "/");
  EXPECT_EQ(ReadZip(dir.str("package")).at("a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(dir.path() / "package.zip"));
}

// 7-Zip alone would keep the old archive's entries when updating an existing file.
TEST_F(TKVR7ZipManagerCompress, RecompressingOverAnExistingArchiveGivesTheNewContent) {
  TKVR7ZipManager manager(archiver);
  manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
  WriteFile(source / "a.txt", "ALPHA, second run");
  fs::remove(source / "sub/s.txt");
  // In the second run a.txt has new content and sub/s.txt is gone, but sub/ stays as an empty
  // folder entry.
  manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
  EXPECT_THAT(ReadZip(dir.str("out.kvrmeridon")),
              UnorderedElementsAre(Pair("a.txt", "ALPHA, second run"), Pair(".dot", "dot"),
                                   Pair("sub/", "")));
}

TEST_F(TKVR7ZipManagerCompress, FailuresLeaveTheDestinationAndNoTemporaryFile) {
  WriteFile(dir.path() / "out.kvrmeridon", "previous package");
  struct Case {
    std::string name, archiverPath, message;
  };
  // The fake is written while this array is built, so fake7za already exists for every case in the
  // loop. "$6" is the sixth argument (a, -tzip, -ssw, the update switch, -mx1, then the archive
  // path), so the fake writes "partial" to the path it is given and exits with 2. The destination
  // still reads "previous package" afterwards, so the path passed is not the destination itself.
  const Case cases[] = {
      {"no archiver", "", "no 7-Zip archiver found"},
      {"missing program", dir.str("nowhere/7za"), "cannot start the archiver"},
      {"non-zero exit",
       WriteFakeArchiver(dir, "echo partial > \"$6\"\necho 'disk full' >&2\nexit 2"),
       "failed with exit code 2: disk full"},
  };
  for (const Case& c : cases) {
    TKVR7ZipManager manager(c.archiverPath);
    try {
      manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EArchiverError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_EQ(ReadFile(dir.path() / "out.kvrmeridon"), "previous package") << c.name;
    // No other file may remain, so the partly written file the fake produced must be removed.
    EXPECT_THAT(Names(dir.path()), (TArgs{"fake7za", "out.kvrmeridon", "{GUID}"})) << c.name;
  }
}

TEST_F(TKVR7ZipManagerCompress, DestinationThatIsAFolderOrInAnUnwritableFolder) {
  TKVR7ZipManager manager(archiver);
  fs::create_directory(dir.path() / "taken");
  WriteFile(dir.path() / "taken/keep.txt", "keep");
  // A folder as destination must fail without touching what is already inside it.
  EXPECT_THROW(manager.Compress(dir.str("taken"), Utf8Of(source)), EArchiverError);
  EXPECT_EQ(ReadFile(dir.path() / "taken/keep.txt"), "keep");

  const fs::path unwritable = UnwritableFolder(dir);
  try {
    manager.Compress(Utf8Of(unwritable / "out.kvrmeridon"), Utf8Of(source));
    ADD_FAILURE() << "no error";
  } catch (const EArchiverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot write archive"));
  }
  // The directory is checked as well as the exception, so a failed run must leave no file behind.
  EXPECT_FALSE(fs::exists(unwritable / "out.kvrmeridon"));
}

TEST_F(TKVR7ZipManagerCompress, TimeOutStopsOnlyOurOwnArchiver) {
  // The fake starts a grandchild and waits for it; both must be gone after the time-out.
  const std::string fake =
      WriteFakeArchiver(dir, "sleep 60 &\necho $! > \"" + dir.str("pid") + "\"\nwait");
  TKVR7ZipManager manager(fake);
  manager.SetTimeout(std::chrono::seconds(1));
  try {
    manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
    ADD_FAILURE() << "no error";
  } catch (const EArchiverError& e) {
    EXPECT_THAT(e.what(), HasSubstr("did not finish within 1 seconds"));
  }
  const std::string pid = ReadFile(dir.path() / "pid");
  // Only the first line of the pid file is used, so its trailing newline does not end up in the
  // path.
  const fs::path proc = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
  // An orphan is reaped by init eventually; until then it shows as a zombie ("Z").
  bool gone = false;
  // The test polls up to 100 times with 20 ms between tries, about two seconds, for the grandchild
  // to go away.
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat(proc);
    std::string pidField, name, state;
    // A stat line starts with the process id, the name in parentheses and a one-letter state; a
    // file that can no longer be read counts as gone, and so does a zombie.
    gone = !(stat >> pidField >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(fs::exists(dir.path() / "out.kvrmeridon"));
}

TEST_F(TKVR7ZipManagerCompress, AStopKillsTheArchiverGroupAndLeavesNothing) {
  WriteFile(dir.path() / "out.kvrmeridon", "previous package");
  // The fake starts a grandchild, notes it and waits for it; both must go at the stop.
  const std::string fake =
      WriteFakeArchiver(dir, "sleep 60 &\necho $! > \"" + dir.str("pid.new") + "\"\nmv \"" +
                                 dir.str("pid.new") + "\" \"" + dir.str("pid") + "\"\nwait");
  std::stop_source stop;
  std::thread stopper([&] {
    // The stopper waits up to 600 × 100 ms, one minute, for the archiver to start, then asks for
    // the stop whether or not the file appeared.
    for (int i = 0; i < 600 && !fs::exists(dir.path() / "pid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  TKVR7ZipManager manager(fake);
  manager.SetStop(stop.get_token());
  // A stop surfaces as ECancelled, not as the EArchiverError that a time-out or a failure raises.
  EXPECT_THROW(manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source)), ECancelled);
  stopper.join();
  const std::string pid = ReadFile(dir.path() / "pid");
  const fs::path proc = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat(proc);
    std::string pidField, name, state;
    gone = !(stat >> pidField >> name >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(ReadFile(dir.path() / "out.kvrmeridon"), "previous package");
  // "pid" remains because the script wrote it; "pid.new" is gone because it was renamed, and no
  // archive or temporary file may remain.
  EXPECT_THAT(Names(dir.path()), (TArgs{"fake7za", "out.kvrmeridon", "pid", "{GUID}"}));
}

// 7-Zip reads "*" and "?" in a folder path as patterns; the package must not notice.
TEST_F(TKVR7ZipManagerCompress, PatternCharactersInPathsAndNamesAreTakenLiterally) {
  const fs::path temp = dir.path() / "t*mp?[1]" / "{GUID}";
  fs::create_directories(temp / "media");
  WriteFile(temp / "media" / "a*b?.jpg", "pattern");
  WriteFile(temp / "media" / "-dash", "switch");
  WriteFile(temp / "export.js", "data");
  fs::create_directory(dir.path() / "o*ut");
  TKVR7ZipManager manager(archiver);
  // The destination folder's name also holds "*", so the archive path is taken literally as well.
  manager.Compress(dir.str("o*ut/out.kvrmeridon"), Utf8Of(temp));
  EXPECT_THAT(
      ReadZip(dir.str("o*ut/out.kvrmeridon")),
      UnorderedElementsAre(Pair("export.js", "data"), Pair("media/", ""),
                           Pair("media/a*b?.jpg", "pattern"), Pair("media/-dash", "switch")));
  // Only the archive is in the patterned folder, so nothing named after a pattern match was
  // created.
  EXPECT_THAT(Names(dir.path() / "o*ut"), (TArgs{"out.kvrmeridon"}));
}

// An archiver that reports success for an archive holding something else: refused.
TEST_F(TKVR7ZipManagerCompress, AnArchiveThatDiffersFromTheFolderIsNotWritten) {
  WriteFile(dir.path() / "out.kvrmeridon", "previous package");
  struct Case {
    std::string name;
    // The fake runs in this folder instead of the source, so the real 7za packs different contents
    // but still reports success.
    std::function<void(const fs::path& other)> fill;  // what the fake compresses instead
    std::string message;
  };
  const Case cases[] = {
      {"a file missing",
       [&](const fs::path& other) {
         fs::copy(source, other, fs::copy_options::recursive);
         fs::remove(other / "sub/s.txt");
       },
       "it lacks the entry \"sub/s.txt\""},
      {"a file more",
       [&](const fs::path& other) {
         fs::copy(source, other, fs::copy_options::recursive);
         WriteFile(other / "stray.txt", "stray");
       },
       "it holds the entry \"stray.txt\", which was not packed"},
      {"a file of another size",
       [&](const fs::path& other) {
         fs::copy(source, other, fs::copy_options::recursive);
         // "alphabet" is 8 bytes where the source's "alpha" is 5, which gives the expected "size 8
         // instead of 5".
         WriteFile(other / "a.txt", "alphabet");
       },
       "entry \"a.txt\" has size 8 instead of 5"},
  };
  for (const Case& c : cases) {
    const fs::path other = dir.path() / "other";
    // The previous case's copy is cleared first; otherwise the recursive copy would run into files
    // that already exist.
    fs::remove_all(other);
    fs::create_directory(other);
    c.fill(other);
    const std::string fake =
        WriteFakeArchiver(dir, "cd '" + Utf8Of(other) + "' && exec '" + archiver + "' \"$@\"");
    TKVR7ZipManager manager(fake);
    try {
      manager.Compress(dir.str("out.kvrmeridon"), Utf8Of(source));
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EArchiverError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_EQ(ReadFile(dir.path() / "out.kvrmeridon"), "previous package") << c.name;
    EXPECT_THAT(Names(dir.path()), (TArgs{"fake7za", "other", "out.kvrmeridon", "{GUID}"}))
        << c.name;
  }
}

TEST_F(TKVR7ZipManagerCompress, ExtractKeepsPathsAndExtractFileSearchesSubfolders) {
  TKVR7ZipManager manager(archiver);
  manager.Compress(dir.str("out.zip"), Utf8Of(source));
  manager.Extract(dir.str("out.zip"), dir.str("all"));
  EXPECT_EQ(ReadFile(dir.path() / "all/sub/s.txt"), "sub");
  EXPECT_EQ(ReadFile(dir.path() / "all/.dot"), "dot");
  // ExtractFile is given the bare name "s.txt" and finds it in sub/; the extracted file keeps its
  // subfolder, so "one" holds only "sub".
  manager.ExtractFile(dir.str("out.zip"), "s.txt", dir.str("one"));
  EXPECT_EQ(Names(dir.path() / "one"), TArgs{"sub"});
  EXPECT_EQ(ReadFile(dir.path() / "one/sub/s.txt"), "sub");
  // A name starting with "-o" would read as 7-Zip's output switch, the same form ExtractArguments
  // uses for the folder, so it must be refused.
  EXPECT_THROW(manager.ExtractFile(dir.str("out.zip"), "-ofoo", dir.str("one")), EArchiverError);
}

using TPath = testing::TPathForOneTest;

TEST(FindArchiver, PrefersOverrideThen7zaThen7zzThen7zOnThePath) {
  TTempDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "two");
  const auto makeProgram = [&](const std::string& relative) {
    WriteFile(dir.path() / relative, "#!/bin/sh\n");
    fs::permissions(dir.path() / relative, fs::perms::owner_all);
  };
  makeProgram("one/7z");
  makeProgram("two/7zz");
  // The 7za in "one" is not executable, so the search skips it.
  WriteFile(dir.path() / "one/7za", "not executable");
  TPath path(dir.str("one") + ":" + dir.str("two"));
  // The folder "one" comes first on the PATH, yet 7zz in "two" beats 7z in "one": the order of
  // names decides before the order of folders.
  EXPECT_EQ(FindArchiver(), dir.str("two/7zz"));
  makeProgram("two/7za");
  EXPECT_EQ(FindArchiver(), dir.str("two/7za"));
  // A given path is returned as it is, even though no such file exists.
  EXPECT_EQ(FindArchiver("/opt/x/7za"), "/opt/x/7za");
  // A bare name given as the override is looked up on the PATH.
  EXPECT_EQ(FindArchiver("7z"), dir.str("one/7z"));
}

}  // namespace
}  // namespace kvr
