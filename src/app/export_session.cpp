/*
 * Runs one export at a time, for a window or for a console. Start runs it on a thread of its own
 * and Run on the caller's thread; both reset the shared state in BeginRun and go through Execute.
 * Execute throttles progress, collects warnings, times the run and turns an exception into a
 * failed result. What the thread produces lands in fields guarded by FMutex. Report notifies once
 * until TakeNews empties those fields, and FClosing holds the end back while the close question is
 * open.
 */
#include "app/export_session.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "common/errors.h"
#include "common/workfolder.h"

namespace kvr {

namespace {

constexpr uint64_t BytesStride = 10'000'000;

// inputFound is set so that ReachedEnd() is false: the run counts as failed, not as a missing case
// file.
TSessionResult FailedRun(const std::string& error) {
  TSessionResult end;
  end.result.inputFound = true;
  end.result.error = error;
  return end;
}

}  // namespace

bool TProgressThrottle::Pass(const TExportProgress& progress) {
  // Half a percent of the total, at least one: a total of 1000 gives 5, a total of 150 gives 1.
  const int stride = std::max(1, progress.total / 200);
  // A report is held back only when all of these hold: same step and total, fewer than stride
  // units and fewer than BytesStride bytes since the last shown report, and not the last unit.
  // With 10 of 1000 shown, 14 is held back and 15 passes (same step, few bytes); a byte count
  // below the shown one adds nothing.
  if (progress.step == FShown.step && progress.total == FShown.total &&
      progress.current - FShown.current < stride &&
      (progress.total == 0 || progress.current != progress.total) &&
      progress.bytes - std::min(progress.bytes, FShown.bytes) < BytesStride) {
    return false;
  }
  FShown = progress;
  return true;
}

TExportSession::TExportSession(TExportRunner runner) : FRunner(std::move(runner)) {}

// The thread is moved out under the lock and joined outside it, since the thread's last step takes
// FMutex.
TExportSession::~TExportSession() {
  Stop();
  std::thread thread;
  {
    std::lock_guard lock(FMutex);
    thread = std::move(FThread);
  }
  if (thread.joinable()) thread.join();
}

void TExportSession::SetRunner(TExportRunner runner) {
  std::lock_guard lock(FMutex);
  FRunner = std::move(runner);
}

void TExportSession::SetNotify(std::function<void()> notify) {
  std::lock_guard lock(FMutex);
  FNotify = std::move(notify);
}

bool TExportSession::BeginRun(std::stop_token& stop) {
  // FRunning stays true until the end is taken (TakeNews) or Run returns, so a second run is
  // refused meanwhile.
  if (FRunning) return false;
  // A fresh source for each run, since a stop asked of the last run would otherwise stay
  // requested.
  FStop = std::stop_source();
  stop = FStop.get_token();
  FLines.clear();
  FProgress.reset();
  FEnd.reset();
  FEnded = false;
  FReported = false;
  FClosing = TClosing::None;
  FRunning = true;
  return true;
}

bool TExportSession::Start(const std::string& source, const std::string& destination,
                           TExportOptions options) {
  std::lock_guard lock(FMutex);
  std::stop_token stop;
  if (!BeginRun(stop)) return false;
  const TLogSink log = [this](const std::string& line) {
    std::lock_guard lineLock(FMutex);
    FLines.push_back(line);
    Report();
  };
  options.progress = [this, stop](const TExportProgress& progress) {
    std::lock_guard progressLock(FMutex);
    if (stop.stop_requested()) return;  // looked at under the lock that Stop() clears under
    FProgress = progress;
    Report();
  };
  try {
    // The runner is copied now, so a SetRunner during the run changes only the next one.
    FThread = std::thread([this, runner = FRunner, source, destination, log,
                           options = std::move(options), stop]() mutable {
      TSessionResult end = Execute(runner, source, destination, log, std::move(options), stop);
      std::lock_guard endLock(FMutex);
      FEnd = std::move(end);
      FEnded = true;
      Report();
    });
  } catch (const std::system_error& error) {
    // No thread for the run: it ends at once, failed, as any other run would tell of it.
    FEnd = FailedRun(std::string("cannot start the export: ") + error.what());
    FEnded = true;
    Report();
  }
  return true;
}

TSessionResult TExportSession::Run(const std::string& source, const std::string& destination,
                                   const TLogSink& log, TExportOptions options) {
  std::stop_token stop;
  TExportRunner runner;
  {
    std::lock_guard lock(FMutex);
    if (!BeginRun(stop)) throw EKVRError("an export is running already");
    runner = FRunner;
  }
  TSessionResult end = Execute(runner, source, destination, log, std::move(options), stop);
  std::lock_guard lock(FMutex);
  // A console run has no TakeNews, so it clears FRunning itself.
  FRunning = false;
  return end;
}

TSessionResult TExportSession::Execute(const TExportRunner& runner, const std::string& source,
                                       const std::string& destination, const TLogSink& log,
                                       TExportOptions options, std::stop_token stop) {
  TSessionResult end;
  end.packagePath = AbsolutePath(destination);
  // The caller's own stop stops this run too; the run sees only the session's.
  const std::stop_callback forward(options.stop, [this] { Stop(); });
  // If the caller's token is stopped already, forward's callback calls Stop() at once, and Stop
  // takes FMutex; both callers therefore call Execute without holding it.
  options.stop = stop;
  TProgressThrottle throttle;
  if (TProgressSink show = std::move(options.progress)) {
    // throttle lives in this frame and is captured by reference, so the wrapper must not be called
    // after Execute returns.
    options.progress = [show = std::move(show), &throttle, stop](const TExportProgress& p) {
      // A run asked to stop is ending: what it still reports would only hide that.
      if (!stop.stop_requested() && throttle.Pass(p)) show(p);
    };
  }
  TLogSink warn = std::move(options.warn);
  options.warn = [&end, warn = std::move(warn)](const std::string& text) {
    end.warnings.push_back(text);
    if (warn) warn(text);
  };
  const auto start = std::chrono::steady_clock::now();
  try {
    end.result = runner(source, destination, log, options);
  } catch (const std::exception& error) {
    // The run is the boundary: whatever escapes a runner ends it as failed.
    end.result = FailedRun(error.what()).result;
  }
  end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return end;
}

void TExportSession::Report() {
  // FReported stays set until TakeNews clears it, so many lines between two takes bring one
  // notify.
  if (FReported) return;
  FReported = true;
  if (FNotify) FNotify();
}

void TExportSession::Stop() {
  std::stop_source stop;
  {
    std::lock_guard lock(FMutex);
    stop = FStop;
  }
  // Outside the lock: the stop callbacks of the run's own parts run here.
  stop.request_stop();
  std::lock_guard lock(FMutex);
  FProgress.reset();  // a progress shown after the stop would hide that the run is ending
}

bool TExportSession::IsRunning() const {
  std::lock_guard lock(FMutex);
  return FRunning;
}

TSessionNews TExportSession::TakeNews() {
  TSessionNews news;
  std::thread finished;
  {
    std::lock_guard lock(FMutex);
    news.logLines = std::exchange(FLines, {});
    news.progress = std::exchange(FProgress, std::nullopt);
    news.ended = std::exchange(FEnded, false);
    FReported = false;
    // Taking the end also clears FRunning and takes the thread, so Start may begin the next run.
    if (FEnd && FClosing != TClosing::Asking) {
      news.end = std::exchange(FEnd, std::nullopt);
      news.end->closeWindow = FClosing == TClosing::AfterRun;
      FClosing = TClosing::None;
      FRunning = false;
      finished = std::move(FThread);
    }
  }
  // The run's thread has stored its end and is leaving.
  if (finished.joinable()) finished.join();
  return news;
}

TCloseAction TExportSession::RequestClose() {
  std::lock_guard lock(FMutex);
  if (!FRunning) return TCloseAction::Close;
  if (FClosing != TClosing::None) return TCloseAction::Keep;
  FClosing = TClosing::Asking;
  return TCloseAction::Ask;
}

TCloseAction TExportSession::AnswerClose(bool stop) {
  {
    std::lock_guard lock(FMutex);
    if (!stop || !FRunning) {
      FClosing = TClosing::None;
      return stop ? TCloseAction::Close : TCloseAction::Keep;
    }
    FClosing = TClosing::AfterRun;
    // The run has ended already: FClosing stays AfterRun, so the end taken next has closeWindow
    // set.
    if (FEnd) return TCloseAction::Close;
  }
  // Called outside the lock, since Stop takes FMutex itself.
  Stop();
  return TCloseAction::Keep;
}

}  // namespace kvr
