// Runs build/kvr-export as a child under hard conditions: a full temporary folder, signals, a
// closed output, the leftovers of a killed run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::ReadFile;
using testing::ReadZip;
using testing::TreeOf;
using testing::TTempDir;
using testing::WriteFile;

struct TLimits {
  rlim_t fileSize = RLIM_INFINITY;  // the largest file the exporter may write
  int output = -1;                  // its standard output; -1: a file
};

// kvr-export started as a child with its output in files.
class TExporter {
 public:
  TExporter(const TTempDir& dir, const std::vector<std::string>& arguments,
            const TLimits& limits = {})
      : FOut(dir.str("stdout")), FErr(dir.str("stderr")) {
    std::vector<std::string> argv{std::string(KVR_BINARY_DIR) + "/kvr-export"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    fs::remove(FOut);
    FPid = fork();
    if (FPid != 0) return;
    // Child: only calls that are safe after fork until the program runs.
    const rlimit fileSize{limits.fileSize, limits.fileSize};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const int in = open("/dev/null", O_RDONLY);
    const int out =
        limits.output >= 0 ? limits.output : open(FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  ~TExporter() {
    if (FPid > 0 && !FDone) {
      kill(FPid, SIGKILL);
      Wait();
    }
  }
  TExporter(const TExporter&) = delete;
  TExporter& operator=(const TExporter&) = delete;

  // The exit code; 256 + the signal when a signal ended it.
  int Wait() {
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FDone = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  }
  pid_t Pid() const { return FPid; }
  std::string Out() const { return fs::exists(FOut) ? ReadFile(FOut) : std::string(); }
  std::string Err() const { return ReadFile(FErr); }

 private:
  std::string FOut;
  std::string FErr;
  pid_t FPid = -1;
  bool FDone = false;
};

class KvrExportSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "temp");
    fs::create_directories(dir.path() / "out");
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

// A stand-in for 7-Zip that notes its process id (also its process group's) and then takes a
// minute, as one process (as 7-Zip is).
std::string SlowArchiver(const TTempDir& dir) {
  const fs::path path = dir.path() / "slow7za";
  WriteFile(path, "#!/bin/sh\necho $$ > '" + dir.str("archiver.pid") + ".new'\nmv '" +
                      dir.str("archiver.pid") + ".new' '" + dir.str("archiver.pid") +
                      "'\nexec sleep 60\n");
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

// True when no process of the group is left (zombies not yet collected count as gone).
bool GroupIsGone(pid_t group) {
  if (kill(-group, 0) != 0) return errno == ESRCH;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat;
    try {
      stat = ReadFile(entry.path() / "stat");
    } catch (const std::exception&) {
      continue;
    }
    // "pid (name) state ppid pgrp ...": the name may hold blanks, so read after its ")".
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0, processGroup = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &processGroup) == 3 &&
        processGroup == group && state != 'Z')
      return false;
  }
  return true;
}

// Waits (at most a minute) until `ready` holds; whether it did.
bool WaitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    usleep(100'000);
  }
  return ready();
}

// A case whose graph script (two profile names per node) is about twice its database.
void WriteCaseOfLongNames(const std::string& zipPath, const TTempDir& dir) {
  const std::string database = dir.str("database.sqlite");
  testing::CreateBaseCaseDatabase(database);
  testing::ExecOnDatabase(database, R"sql(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
    INSERT INTO RZ_Profiles (profile_id, profile_id_name, name)
      SELECT i, 'user' || i, printf('%.*c', 500, 'x') FROM n;
  )sql");
  testing::WriteZip(zipPath, {{"database.sqlite", ReadFile(database)},
                              {"meta.txt", "Facebook\r\n"},
                              {"100001.jpg", "picture bytes"}});
  fs::remove(database);
}

// The temporary folder fills up while the package is built: here every file is limited to
// 2 MiB, which the unpacked database (1.4 MB) and the compressed package stay below and the
// graph script (2.6 MB) does not.
TEST_F(KvrExportSafetyTest, AFullTemporaryFolderLeavesTheDestinationAndNamesTheIncompletePackage) {
  WriteCaseOfLongNames(source, dir);
  // The classic path, whose package folder holds graph.js uncompressed.
  TExporter exporter(dir, {"--archiver", "7za", source, destination}, {.fileSize = 2 << 20});
  EXPECT_EQ(exporter.Wait(), 1) << exporter.Err();
  EXPECT_THAT(exporter.Err(), HasSubstr("graph.js.partial"));
  const std::string incomplete = dir.str("out/package.incomplete.kvrmeridon");
  EXPECT_THAT(exporter.Out(), HasSubstr("What was written before the error is in \"" + incomplete +
                                        "\"; the destination file was not changed.\n"));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("Export successfully created!")));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_EQ(ReadZip(incomplete).at("media/100001.jpg"), "picture bytes");
  EXPECT_THAT(TreeOf(dir.str("out")),
              ElementsAre("package.incomplete.kvrmeridon", "package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// No room beside the destination for even a small file: refused before the case is unpacked.
TEST_F(KvrExportSafetyTest, NoRoomBesideTheDestinationIsRefusedBeforeUnpacking) {
  testing::WriteSampleCase(source);
  TExporter exporter(dir, {source, destination}, {.fileSize = 1024});
  EXPECT_EQ(exporter.Wait(), 1);
  EXPECT_THAT(exporter.Err(), HasSubstr("no room for a file in its folder \"" + dir.str("out")));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("extracting")));
  EXPECT_THAT(exporter.Out(), Not(HasSubstr("Creating Export")));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

TEST_F(KvrExportSafetyTest, TheArchiverTimeLimitIsAnOption) {
  testing::WriteSampleCase(source);
  TExporter exporter(
      dir, {"--archiver", SlowArchiver(dir), "--archiver-timeout", "1", source, destination});
  EXPECT_EQ(exporter.Wait(), 1);
  EXPECT_THAT(exporter.Err(), HasSubstr("did not finish within 1 seconds and was stopped"));
  EXPECT_TRUE(GroupIsGone(std::stoi(ReadFile(dir.path() / "archiver.pid"))));
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());

  for (const char* wrong : {"0", "-5", "soon"}) {
    TExporter refused(dir, {"--archiver-timeout", wrong, source, destination});
    EXPECT_EQ(refused.Wait(), 2) << wrong;
  }
  TExporter help(dir, {"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_THAT(help.Out(), HasSubstr("--archiver-timeout SECONDS"));
}

// Each signal while the exporter waits for 7-Zip: the run stops, 7-Zip's process group is
// killed, and nothing is left but the old destination.
TEST_F(KvrExportSafetyTest, ASignalStopsTheRunAndLeavesNothingBehind) {
  testing::WriteSampleCase(source);
  const std::string archiver = SlowArchiver(dir);
  const std::pair<int, const char*> signals[] = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, nullptr}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(signal);
    fs::remove(dir.path() / "archiver.pid");
    TExporter exporter(dir, {"--archiver", archiver, source, destination});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "archiver.pid"); }));
    const pid_t archiverGroup = std::stoi(ReadFile(dir.path() / "archiver.pid"));
    kill(exporter.Pid(), signal);
    EXPECT_EQ(exporter.Wait(), 128 + signal);
    EXPECT_THAT(exporter.Out(), HasSubstr("Error: the export was stopped\n"));
    if (name) {
      EXPECT_EQ(exporter.Err(), std::string("kvr-export: export stopped by ") + name +
                                    "; the destination was not changed\n");
    }
    EXPECT_TRUE(GroupIsGone(archiverGroup));
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }
}

// `kvr-export ... | head -n 2` once head has gone: the next line cannot be written.
TEST_F(KvrExportSafetyTest, AClosedOutputStopsTheRunQuietly) {
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  close(pipeEnds[0]);
  TExporter exporter(dir, {source, destination}, {.output = pipeEnds[1]});
  close(pipeEnds[1]);
  EXPECT_EQ(exporter.Wait(), 141);
  EXPECT_THAT(exporter.Err(), IsEmpty());
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// A run that cannot notice the stop (here: stuck writing to a full pipe that nobody reads) is
// cut short a moment later, and still removes its working folders.
TEST_F(KvrExportSafetyTest, ARunStuckWhereItCannotStopIsCutShort) {
  testing::WriteSampleCase(source);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (write(pipeEnds[1], block.data(), block.size()) > 0) {
  }
  fcntl(pipeEnds[1], F_SETFL, 0);
  TExporter exporter(dir, {source, destination}, {.output = pipeEnds[1]});
  ASSERT_TRUE(WaitUntil([&] { return WorkFolders().size() == 4; }));  // two folders, two owners
  kill(exporter.Pid(), SIGTERM);
  EXPECT_EQ(exporter.Wait(), 143);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(exporter.Err(),
            "kvr-export: stopped by SIGTERM; the run did not end in time and was cut short\n");
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// Nothing runs after SIGKILL: 7-Zip dies with the exporter, and the next run removes what the
// killed one left (its working folders and the build folder beside the destination).
TEST_F(KvrExportSafetyTest, TheNextRunRemovesWhatAKilledRunLeft) {
  testing::WriteSampleCase(source);
  TExporter killed(dir, {"--archiver", SlowArchiver(dir), source, destination});
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "archiver.pid"); }));
  const pid_t archiverGroup = std::stoi(ReadFile(dir.path() / "archiver.pid"));
  kill(killed.Pid(), SIGKILL);
  EXPECT_EQ(killed.Wait(), 256 + SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return GroupIsGone(archiverGroup); }));
  ASSERT_THAT(WorkFolders(), Contains(EndsWith(".owner")).Times(2));
  ASSERT_EQ(TreeOf(dir.str("out")).size(), 3u);  // the destination, the build folder, its owner

  TExporter next(dir, {source, destination});
  EXPECT_EQ(next.Wait(), 0) << next.Err();
  EXPECT_EQ(ReadZip(destination).at("media/100001.jpg"), "picture bytes");
  EXPECT_THAT(TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

}  // namespace
}  // namespace kvr
