// The Debian package of this build tree, unpacked into a scratch root as `dpkg -x` does: what
// it holds, what it depends on, and the installed programs run from there.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/utf8_path.h"
#include "support/case_fixture.h"

extern char** environ;

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFile;
using ::testing::StartsWith;
using testing::TTempDir;

struct TRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `program` (looked up on the PATH when it holds no slash) with the arguments and the
// extra environment entries; standard output and error are collected through files in
// `scratch`.
TRun RunProgram(const fs::path& scratch, std::vector<std::string> argv,
                const std::vector<std::string>& extraEnvironment = {}) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<std::string> environment(extraEnvironment);
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  const std::string out = Utf8Of(scratch / "stdout");
  const std::string err = Utf8Of(scratch / "stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TRun run;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
  } else {
    run.err = "cannot start " + argv[0];
  }
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

class PackageTest : public ::testing::Test {
 protected:
  // The package of this build tree, made by the test fixture before these tests run.
  static void SetUpTestSuite() {
    scratch = std::make_unique<TTempDir>();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(KVR_TEST_PACKAGE_DIR, ec)) {
      if (entry.path().extension() == ".deb") deb = entry.path();
    }
    if (deb.empty()) return;
    root = scratch->path() / "root";
    unpacked =
        RunProgram(scratch->path(), {"dpkg-deb", "-x", Utf8Of(deb), Utf8Of(root)}).exitCode == 0;
  }

  static void TearDownTestSuite() { scratch.reset(); }

  void SetUp() override {
    ASSERT_FALSE(deb.empty()) << "no package in " KVR_TEST_PACKAGE_DIR;
    ASSERT_TRUE(unpacked);
  }

  static inline std::unique_ptr<TTempDir> scratch;
  static inline fs::path deb;
  static inline fs::path root;
  static inline bool unpacked = false;
};

TEST_F(PackageTest, InstalledExporterRunsFromAScratchRoot) {
  const TRun version =
      RunProgram(scratch->path(), {Utf8Of(root / "usr/bin/kvr-export"), "--version"});
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, "kvr-export " KVR_VERSION "\n");
}

// Installed, kvr-export has no 7-Zip beside it and must take the one on the PATH.
TEST_F(PackageTest, InstalledProgramsMakeAndExportACase) {
  TTempDir work;
  fs::create_directories(work.path() / "temp");
  const std::string caseFile = work.str("case.SNFN");
  const std::string package = work.str("case.kvrmeridon");
  const TRun made =
      RunProgram(work.path(), {Utf8Of(root / "usr/bin/kvr-makecase"), "--profiles", "3", caseFile});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const TRun exported =
      RunProgram(work.path(), {Utf8Of(root / "usr/bin/kvr-export"), "--quiet", caseFile, package},
                 {"TEMP=" + work.str("temp")});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_THAT(ReadFile(package), StartsWith("PK"));
}

TEST_F(PackageTest, HoldsTheProgramsDesktopEntryIconAndManPages) {
  const char* const files[] = {
      "usr/bin/kvr-export",
      "usr/bin/kvr-makecase",
      "usr/share/man/man1/kvr-export.1.gz",
      "usr/share/man/man1/kvr-makecase.1.gz",
  };
  for (const char* file : files) EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
#ifdef KVR_PACKAGE_HAS_WINDOW
  const char* const windowFiles[] = {
      "usr/bin/kvr-exporter",
      "usr/share/applications/kvr-exporter.desktop",
      "usr/share/icons/hicolor/48x48/apps/kvr-exporter.png",
      "usr/share/icons/hicolor/128x128/apps/kvr-exporter.png",
      "usr/share/icons/hicolor/256x256/apps/kvr-exporter.png",
  };
  for (const char* file : windowFiles) EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  const std::string desktop = ReadFile(root / "usr/share/applications/kvr-exporter.desktop");
  EXPECT_THAT(desktop, HasSubstr("\nExec=kvr-exporter\n"));
  EXPECT_THAT(desktop, HasSubstr("\nIcon=kvr-exporter\n"));
  EXPECT_THAT(ReadFile(root / "usr/share/icons/hicolor/256x256/apps/kvr-exporter.png"),
              StartsWith("\x89PNG"));
#endif
  // The page is made from the program's own help.
  const TRun page = RunProgram(
      scratch->path(), {"gzip", "-dc", Utf8Of(root / "usr/share/man/man1/kvr-export.1.gz")});
  EXPECT_THAT(page.out, HasSubstr("keep\\-work\\-folders"));
}

// The dependencies are the Debian packages of the libraries the programs link, and 7-Zip.
TEST_F(PackageTest, DependsOnTheRuntimePackagesAndSevenZip) {
  const TRun depends = RunProgram(scratch->path(), {"dpkg-deb", "--field", Utf8Of(deb), "Depends"});
  ASSERT_EQ(depends.exitCode, 0) << depends.err;
  for (const char* dependency : {"7zip | p7zip-full", "libsqlite3-0", "libzip4", "libpcre2-8-0"})
    EXPECT_THAT(depends.out, HasSubstr(dependency));
#ifdef KVR_PACKAGE_HAS_WINDOW
  EXPECT_THAT(depends.out, HasSubstr("libqt6widgets6"));
#endif
  const TRun name = RunProgram(scratch->path(), {"dpkg-deb", "--field", Utf8Of(deb), "Package"});
  EXPECT_EQ(name.out, "kvr-classic-exporter\n");
}

}  // namespace
}  // namespace kvr
