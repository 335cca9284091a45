// The export session without any window: what a window starts, stops, is told and shows.
#include "app/export_session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::WriteFile;

constexpr std::chrono::seconds LongEnough{60};

// A window's side of a session: told of news through the session's notify, it takes the news
// as a window's own thread would, keeping the log lines and progress it was given.
class TWindowSide {
 public:
  explicit TWindowSide(TExportSession& session) : FSession(session) {
    session.SetNotify([this] {
      ++notified;
      {
        std::lock_guard lock(FMutex);
        FTold = true;
      }
      FChanged.notify_one();
    });
  }

  // Takes news until the session hands out the run's end.
  TSessionResult WaitForEnd() {
    for (;;) {
      if (std::optional<TSessionResult> end = TakeNews()) return *std::move(end);
      std::unique_lock lock(FMutex);
      if (!FChanged.wait_for(lock, LongEnough, [this] { return FTold; }))
        throw std::runtime_error("the session told of no news");
      FTold = false;
    }
  }

  std::optional<TSessionResult> TakeNews() {
    TSessionNews news = FSession.TakeNews();
    lines.insert(lines.end(), news.logLines.begin(), news.logLines.end());
    if (news.progress) progress.push_back(news.progress->step);
    if (news.ended) ++ended;
    return std::move(news.end);
  }

  std::vector<std::string> lines;
  std::vector<std::string> progress;  // the steps of the progress taken
  int ended = 0;
  std::atomic<int> notified{0};

 private:
  TExportSession& FSession;
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FTold = false;
};

// A run that says what it is told to, then waits until released or stopped.
struct TGatedRun {
  std::vector<std::string> lines;
  std::vector<TExportProgress> progress;
  std::vector<TExportProgress> progressAfterStop;
  TExportResult result;
  std::counting_semaphore<> started{0};
  std::counting_semaphore<> released{0};
  std::atomic<bool> stopSeen{false};

  TExportRunner Runner() {
    return [this](const std::string&, const std::string&, const TLogSink& log,
                  const TExportOptions& options) {
      for (const std::string& line : lines) log(line);
      for (const TExportProgress& step : progress) options.progress(step);
      started.release();
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      const std::stop_token stop = options.stop;
      while (!released.try_acquire() && !stop.stop_requested())
        wake.wait_for(lock, stop, std::chrono::milliseconds(5), [] { return false; });
      if (!stop.stop_requested()) return result;
      stopSeen = true;
      for (const TExportProgress& step : progressAfterStop) options.progress(step);
      TExportResult stopped;
      stopped.inputFound = true;
      stopped.cancelled = true;
      stopped.error = "the export was stopped";
      log("Error: the export was stopped");
      return stopped;
    };
  }
};

TExportResult Exported() {
  TExportResult result;
  result.inputFound = true;
  result.success = true;
  result.sourceSha256 = "aa";
  result.packageSha256 = "bb";
  return result;
}

TEST(ExportSession, StartedRunTellsItsNewsOnceUntilTakenAndEndsOnce) {
  TGatedRun run;
  run.lines = {"Input GUID: {0}", "Input File: /cases/a.SNFN"};
  run.progress = {{0, 0, "Unpacking the case file", 0}, {0, 0, "Reading the network", 0}};
  run.result = Exported();
  TExportSession session(run.Runner());
  TWindowSide window(session);
  ASSERT_TRUE(session.Start("/cases/a.SNFN", "out/package.kvrmeridon"));
  ASSERT_TRUE(run.started.try_acquire_for(LongEnough));
  EXPECT_TRUE(session.IsRunning());
  EXPECT_FALSE(session.Start("/cases/b.SNFN", "other.kvrmeridon"));  // one run at a time
  // Four reports, one wake-up: the window is told once until it takes what waits.
  EXPECT_EQ(window.notified.load(), 1);
  EXPECT_FALSE(window.TakeNews());
  EXPECT_THAT(window.lines, ElementsAre("Input GUID: {0}", "Input File: /cases/a.SNFN"));
  EXPECT_THAT(window.progress, ElementsAre("Reading the network"));  // the latest only

  run.released.release();
  const TSessionResult end = window.WaitForEnd();
  EXPECT_EQ(window.notified.load(), 2);
  EXPECT_EQ(window.ended, 1);
  EXPECT_FALSE(session.IsRunning());
  EXPECT_TRUE(end.result.success);
  EXPECT_EQ(end.result.packageSha256, "bb");
  EXPECT_EQ(end.packagePath, Utf8Of(fs::current_path() / "out" / "package.kvrmeridon"));
  EXPECT_TRUE(end.ReachedEnd());
  EXPECT_TRUE(end.PackageWritten());
  EXPECT_FALSE(end.closeWindow);
  EXPECT_GE(end.seconds, 0.0);
  // Taken once: nothing more to tell, and the next run may start.
  const TSessionNews after = session.TakeNews();
  EXPECT_FALSE(after.end);
  EXPECT_FALSE(after.ended);
  EXPECT_EQ(session.RequestClose(), TCloseAction::Close);
  run.lines.clear();
  ASSERT_TRUE(session.Start("/cases/b.SNFN", ""));
  run.released.release();
  const TSessionResult second = window.WaitForEnd();
  EXPECT_EQ(second.packagePath, "");
  EXPECT_FALSE(second.PackageWritten());  // no destination, nothing to show
}

TEST(ExportSession, StopEndsTheRunAndNoProgressFollowsIt) {
  TGatedRun run;
  run.progress = {{1, 10, "Writing profiles", 0}};
  run.progressAfterStop = {{2, 10, "Writing profiles", 0}};
  TExportSession session(run.Runner());
  TWindowSide window(session);
  ASSERT_TRUE(session.Start("/cases/a.SNFN", "/out/a.kvrmeridon"));
  ASSERT_TRUE(run.started.try_acquire_for(LongEnough));
  session.Stop();
  const TSessionResult end = window.WaitForEnd();
  EXPECT_TRUE(run.stopSeen);
  EXPECT_TRUE(end.result.cancelled);
  EXPECT_FALSE(end.ReachedEnd());
  EXPECT_FALSE(end.PackageWritten());
  // The progress reported before the stop was still waiting: the stop drops it as well.
  EXPECT_THAT(window.progress, IsEmpty());
  EXPECT_THAT(window.lines, ElementsAre("Error: the export was stopped"));
}

TEST(ExportSession, RunnerThatThrowsEndsAsAFailedRun) {
  TExportSession session(
      [](const std::string&, const std::string&, const TLogSink&,
         const TExportOptions&) -> TExportResult { throw std::runtime_error("out of memory"); });
  TWindowSide window(session);
  ASSERT_TRUE(session.Start("/cases/a.SNFN", "/out/a.kvrmeridon"));
  const TSessionResult end = window.WaitForEnd();
  EXPECT_TRUE(end.result.inputFound);
  EXPECT_FALSE(end.result.success);
  EXPECT_EQ(end.result.error, "out of memory");
  EXPECT_FALSE(end.ReachedEnd());
}

TEST(ExportSession, ClosingAsksOnlyDuringARunAndStopsOnlyWhenTold) {
  TGatedRun run;
  TExportSession session(run.Runner());
  TWindowSide window(session);
  EXPECT_EQ(session.RequestClose(), TCloseAction::Close);
  ASSERT_TRUE(session.Start("/cases/a.SNFN", "/out/a.kvrmeridon"));
  ASSERT_TRUE(run.started.try_acquire_for(LongEnough));

  EXPECT_EQ(session.RequestClose(), TCloseAction::Ask);
  EXPECT_EQ(session.RequestClose(), TCloseAction::Keep);  // the question is open
  EXPECT_EQ(session.AnswerClose(false), TCloseAction::Keep);
  EXPECT_FALSE(run.stopSeen);
  EXPECT_TRUE(session.IsRunning());

  EXPECT_EQ(session.RequestClose(), TCloseAction::Ask);  // asked again on the next close
  EXPECT_EQ(session.AnswerClose(true), TCloseAction::Keep);
  EXPECT_EQ(session.RequestClose(), TCloseAction::Keep);  // the stopped run is ending
  const TSessionResult end = window.WaitForEnd();
  EXPECT_TRUE(run.stopSeen);
  EXPECT_TRUE(end.closeWindow);
  EXPECT_EQ(session.RequestClose(), TCloseAction::Close);
}

// The run ends while the user is asked whether to stop it: the end waits for the answer,
// which decides whether it is shown or the window closes.
TEST(ExportSession, RunThatEndsWhileTheQuestionIsOpenWaitsForTheAnswer) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    TGatedRun run;
    run.result = Exported();
    TExportSession session(run.Runner());
    TWindowSide window(session);
    ASSERT_TRUE(session.Start("/cases/a.SNFN", "/out/a.kvrmeridon"));
    ASSERT_EQ(session.RequestClose(), TCloseAction::Ask);
    run.released.release();
    while (window.ended == 0) {
      ASSERT_FALSE(window.TakeNews());  // held back
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(session.IsRunning());
    EXPECT_EQ(session.AnswerClose(stop), stop ? TCloseAction::Close : TCloseAction::Keep);
    const std::optional<TSessionResult> end = window.TakeNews();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->closeWindow, stop);
    EXPECT_TRUE(end->result.success);
    EXPECT_FALSE(run.stopSeen);  // nothing was left to stop
    EXPECT_EQ(window.ended, 1);
    EXPECT_EQ(session.RequestClose(), TCloseAction::Close);
  }
}

TEST(ExportSession, GoingAwayStopsARunStillGoingAndWaitsForIt) {
  TGatedRun run;
  {
    TExportSession session(run.Runner());
    ASSERT_TRUE(session.Start("/cases/a.SNFN", "/out/a.kvrmeridon"));
    ASSERT_TRUE(run.started.try_acquire_for(LongEnough));
  }
  EXPECT_TRUE(run.stopSeen);
}

// A console runs on its own thread: lines as they come, progress thinned, warnings collected
// and passed on, and a stop of its own token stops the run.
TEST(ExportSession, RunOnTheCallingThreadForAConsole) {
  std::stop_source consoleStop;
  TExportSession session([](const std::string&, const std::string&, const TLogSink& log,
                            const TExportOptions& options) {
    for (int i = 1; i <= 1000; ++i) options.progress({i, 1000, "Writing profiles", 0});
    options.warn("picture left out");
    log("first");
    TExportResult result;
    result.inputFound = true;
    result.cancelled = options.stop.stop_requested();
    return result;
  });
  std::vector<std::string> lines;
  std::vector<int> shown;
  std::vector<std::string> warned;
  TExportOptions options;
  options.stop = consoleStop.get_token();
  options.progress = [&](const TExportProgress& p) { shown.push_back(p.current); };
  options.warn = [&](const std::string& text) { warned.push_back(text); };
  const TSessionResult end = session.Run(
      "/cases/a.SNFN", "/out/a.kvrmeridon",
      [&](const std::string& line) {
        lines.push_back(line);
        EXPECT_TRUE(session.IsRunning());
        consoleStop.request_stop();  // as a closed standard output does
      },
      options);
  EXPECT_THAT(lines, ElementsAre("first"));
  EXPECT_TRUE(end.result.cancelled);
  // Every fifth of 1000 (half a percent), the first and the last.
  ASSERT_EQ(shown.size(), size_t{201});
  EXPECT_EQ(shown.front(), 1);
  EXPECT_EQ(shown[1], 6);
  EXPECT_EQ(shown.back(), 1000);
  EXPECT_THAT(warned, ElementsAre("picture left out"));
  EXPECT_THAT(end.warnings, ElementsAre("picture left out"));
  EXPECT_FALSE(session.IsRunning());
}

TEST(ProgressThrottle, PassesNewStepsHalfPercentsTenMegabytesAndTheLastUnit) {
  struct Case {
    TExportProgress progress;
    bool passes;
  };
  const Case cases[] = {
      {{0, 0, "Unpacking the case file", 0}, true},
      {{0, 0, "Unpacking the case file", 0}, false},  // nothing new
      {{0, 0, "Reading the network", 0}, true},       // a new step
      {{1, 1000, "Writing profiles", 0}, true},       // a new total
      {{5, 1000, "Writing profiles", 0}, false},      // under half a percent on
      {{6, 1000, "Writing profiles", 0}, true},       // half a percent on
      {{7, 1000, "Writing profiles", 9'999'999}, false},
      {{7, 1000, "Writing profiles", 10'000'000}, true},  // 10 MB more archived
      {{999, 1000, "Writing profiles", 10'000'000}, true},
      {{1000, 1000, "Writing profiles", 10'000'000}, true},  // the last unit
      // A step without a count: only the bytes tell of progress.
      {{0, 0, "Copying the case files", 20'000'000}, true},
      {{0, 0, "Copying the case files", 29'999'999}, false},
      {{0, 0, "Copying the case files", 30'000'000}, true},
  };
  TProgressThrottle throttle;
  for (const Case& c : cases) {
    EXPECT_EQ(throttle.Pass(c.progress), c.passes)
        << c.progress.step << " " << c.progress.current << "/" << c.progress.total << " "
        << c.progress.bytes;
  }
}

TEST(ProgressText, StepCountAndMegabytes) {
  struct Case {
    TExportProgress progress;
    bool withCount;
    std::string text;
  };
  const Case cases[] = {
      {{0, 0, "Unpacking the case file", 0}, true, "Unpacking the case file"},
      {{5, 10, "Writing profiles", 0}, true, "Writing profiles 5/10"},
      {{5, 10, "Writing profiles", 35'999'999}, true, "Writing profiles 5/10, 35 MB archived"},
      {{5, 10, "Writing profiles", 35'999'999}, false, "Writing profiles, 35 MB archived"},
      {{0, 0, "Checking the package", 999'999}, false, "Checking the package, 0 MB archived"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressText(c.progress, c.withCount), c.text);
}

// The real run behind the session: a case file, the package, the working folders.
class ExportSessionRunTest : public testing::TRunFixture {
 protected:
  void SetUp() override {
    TRunFixture::SetUp();
    testing::WriteSampleCase(source);
    WriteFile(destination, "previous package");
  }

  // The distinct steps a whole run of the sample case reports, in order.
  std::vector<std::string> StepsOfAWholeRun() {
    std::vector<std::string> steps;
    TExportOptions options;
    options.progress = [&](const TExportProgress& p) {
      if (steps.empty() || steps.back() != p.step) steps.push_back(p.step);
    };
    EXPECT_TRUE(Run(options).success);
    return steps;
  }
};

TEST_F(ExportSessionRunTest, WrittenPackageWithItsHashes) {
  TExportSession session;
  TWindowSide window(session);
  ASSERT_TRUE(session.Start(source, destination));
  const TSessionResult end = window.WaitForEnd();
  EXPECT_TRUE(end.PackageWritten());
  EXPECT_EQ(end.packagePath, Utf8Of(dir.path() / "out" / "package.kvrmeridon"));  // absolute
  EXPECT_EQ(end.result.sourceSha256, testing::Sha256sumOf(source));
  EXPECT_EQ(end.result.packageSha256, testing::Sha256sumOf(destination));
  ASSERT_EQ(window.lines.size(), size_t{4});
  EXPECT_EQ(window.lines[3], "Export successfully created!");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

TEST_F(ExportSessionRunTest, FailedAndMissingCasesEndAsTheRunTells) {
  testing::WriteZip(
      source, {{"database.sqlite", std::string(4096, 'x')}, {"meta.txt", "Kavrane Twitter\r\n"}});
  TExportSession session;
  TWindowSide window(session);
  ASSERT_TRUE(session.Start(source, destination));
  const TSessionResult failed = window.WaitForEnd();
  EXPECT_FALSE(failed.ReachedEnd());
  EXPECT_FALSE(failed.PackageWritten());
  EXPECT_FALSE(failed.result.cancelled);
  EXPECT_THAT(failed.result.error, HasSubstr("database"));
  EXPECT_EQ(window.lines.back(), "Error: " + failed.result.error);

  ASSERT_TRUE(session.Start(dir.str("missing.SNFN"), destination));
  const TSessionResult missing = window.WaitForEnd();
  EXPECT_TRUE(missing.ReachedEnd());  // the run got to its end: there was nothing to export
  EXPECT_FALSE(missing.PackageWritten());
  EXPECT_EQ(window.lines.back(), "The Inputfiles can't be found. ");
  EXPECT_EQ(ReadFile(destination), "previous package");
  EXPECT_THAT(WorkFolders(), IsEmpty());
}

// A stop in each step the run reports ends it as stopped: the old package stays, nothing is
// left behind. A stop once the package is in place comes too late and the run succeeds.
TEST_F(ExportSessionRunTest, StopInEachStepLeavesTheOldPackage) {
  const std::vector<std::string> steps = StepsOfAWholeRun();
  ASSERT_GE(steps.size(), size_t{4});
  WriteFile(destination, "previous package");
  fs::remove(destination + ".sha256");
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    TExportSession session;
    session.SetRunner([&](const std::string& from, const std::string& to, const TLogSink& log,
                          const TExportOptions& options) {
      TExportOptions stopping = options;
      stopping.progress = [&, show = options.progress](const TExportProgress& p) {
        if (p.step == step) session.Stop();
        show(p);
      };
      return RunExport(from, to, log, stopping);
    });
    TWindowSide window(session);
    ASSERT_TRUE(session.Start(source, destination));
    const TSessionResult end = window.WaitForEnd();
    EXPECT_TRUE(end.result.cancelled);
    EXPECT_FALSE(end.ReachedEnd());
    EXPECT_EQ(window.lines.back(), "Error: the export was stopped");
    EXPECT_EQ(ReadFile(destination), "previous package");
    EXPECT_THAT(testing::TreeOf(dir.str("out")), ElementsAre("package.kvrmeridon"));
    EXPECT_THAT(WorkFolders(), IsEmpty());
  }

  TExportSession session;
  TWindowSide window(session);
  TExportOptions options;
  options.packageInPlace = [&] { session.Stop(); };
  ASSERT_TRUE(session.Start(source, destination, options));
  const TSessionResult end = window.WaitForEnd();
  EXPECT_TRUE(end.PackageWritten());
  EXPECT_FALSE(end.result.cancelled);
  EXPECT_EQ(end.result.packageSha256, testing::Sha256sumOf(destination));
}

}  // namespace
}  // namespace kvr
