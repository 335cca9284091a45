#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/export_run.h"

namespace kvr {

// The export run as a session calls it; the default is RunExport.
using TExportRunner =
    std::function<TExportResult(const std::string& source, const std::string& destination,
                                const TLogSink& log, const TExportOptions& options)>;

// How a run of a session ended.
struct TSessionResult {
  // As the run returned it; a runner that threw counts as a failed run with the error's text.
  TExportResult result;
  std::string packagePath;            // the destination made absolute; empty when none was given
  double seconds = 0;                 // how long the run took
  std::vector<std::string> warnings;  // parts of the case left out or replaced, in order
  // The user chose to stop the run and close the window (AnswerClose): show no outcome, close.
  bool closeWindow = false;

  // The run got to its end: the case file was missing, or the package was written. A failed or
  // stopped run did not; a window keeps its fields then, for another try.
  bool ReachedEnd() const { return !result.inputFound || result.success; }
  bool PackageWritten() const { return result.success && !packagePath.empty(); }
};

// What a started run has reported since the last TakeNews.
struct TSessionNews {
  std::vector<std::string> logLines;        // in order
  std::optional<TExportProgress> progress;  // the latest, when there is a new one
  bool ended = false;                       // the run has ended since the last take (once per run)
  // The end, handed out once. Held back while the close question is open, so that the answer
  // decides how it is shown; `ended` still tells of it.
  std::optional<TSessionResult> end;
};

// What a window does when the user closes it.
enum class TCloseAction {
  Close,  // close now
  Ask,    // a run goes on: ask whether to stop it, then call AnswerClose
  Keep,   // stay open; after a chosen stop, the run's end says when to close (closeWindow)
};

// One export run at a time and everything a window needs around it, without any widget: the
// run on a thread of its own, its stop, its log lines and throttled progress collected for the
// window's thread, its end as one result, and whether the window may close. A window starts a
// run, and whenever the session tells it there is news (or on a timer), takes the news on its
// own thread. A console runs on its own thread instead (Run). Thread-safe.
class TExportSession {
 public:
  explicit TExportSession(TExportRunner runner = RunExport);
  // A run still going is stopped and waited for, so a destination is never left half written.
  ~TExportSession();
  TExportSession(const TExportSession&) = delete;
  TExportSession& operator=(const TExportSession&) = delete;

  // The runner of the next run.
  void SetRunner(TExportRunner runner);
  // `notify` is called on the run's thread, with the session's lock held, when news waits and
  // none was waiting before: it must be quick and must not call back into the session (a
  // window posts itself a message and takes the news when it arrives). Empty: the window
  // polls. Once this returns, the previous one is not called any more.
  void SetNotify(std::function<void()> notify);

  // Starts a run on a thread of its own; false when a run goes on. Its log lines and progress
  // go to the news (`options.progress` is replaced); `options.warn` and `packageInPlace` are
  // called on the run's thread. A stop of `options.stop` stops the run, as Stop() does.
  bool Start(const std::string& source, const std::string& destination,
             TExportOptions options = {});
  // A run on the calling thread, for a console: log lines go to `log` as the run writes them,
  // progress (throttled) to `options.progress`. Stop() works from another thread meanwhile.
  TSessionResult Run(const std::string& source, const std::string& destination, const TLogSink& log,
                     TExportOptions options = {});
  // Asks the run to stop; it ends as stopped, the destination untouched, unless its package is
  // in place already. From then on it reports no progress.
  void Stop();
  // A run was started and its end has not been taken yet.
  bool IsRunning() const;
  // What the run reported since the last take. Taking the end waits for the run's thread.
  TSessionNews TakeNews();

  // The user closes the window.
  TCloseAction RequestClose();
  // The user's answer to the question that Ask called for. Stop: the run is stopped and its end
  // comes with closeWindow; Close when it has already ended (take the news, then close),
  // else Keep. Not stop: Keep, and an end held back meanwhile can be taken now.
  TCloseAction AnswerClose(bool stop);

 private:
  enum class TClosing { None, Asking, AfterRun };

  TSessionResult Execute(const TExportRunner& runner, const std::string& source,
                         const std::string& destination, const TLogSink& log,
                         TExportOptions options, std::stop_token stop);
  // These two with FMutex held.
  bool BeginRun(std::stop_token& stop);  // false when a run goes on
  void Report();                         // tells of news, once until it is taken

  mutable std::mutex FMutex;
  TExportRunner FRunner;
  std::function<void()> FNotify;
  std::thread FThread;
  std::stop_source FStop;
  bool FRunning = false;  // started, end not yet taken
  std::vector<std::string> FLines;
  std::optional<TExportProgress> FProgress;
  std::optional<TSessionResult> FEnd;
  bool FEnded = false;     // the end is there and `ended` not yet told
  bool FReported = false;  // news waits and the window has been told
  TClosing FClosing = TClosing::None;
};

// Decides which progress reports are worth showing: a new step or total, every half percent of
// the total, every 10 MB archived, and the last unit. A screen shows no more than that.
class TProgressThrottle {
 public:
  bool Pass(const TExportProgress& progress);

 private:
  TExportProgress FShown{-1, -1, {}, 0};
};

}  // namespace kvr
