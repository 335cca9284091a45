// kvr_bench_timed_export: one export run, as kvr-export runs it, measured from inside.
//
//   kvr_bench_timed_export CASE DEST [--archiver PATH] [--log FILE]
//
// Prints one JSON line: the wall time, the time of each step the run reports through its
// progress sink (in the order first reported), the peak resident size of the exporter itself,
// and that of its child processes (7-Zip). A spawned child's own kernel figure starts from the
// parent's pages, so the children are sampled instead: their high-water mark from /proc every
// 50 ms, which misses at most the growth of a child's last interval. Only a run with an archiver
// starts children and is sampled.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/export_run.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A small file of /proc, empty when the process is gone (reads then fail with ESRCH, which
// the streams of the standard library would raise).
std::string ProcFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  close(fd);
  return got < 0 ? std::string() : text;
}

// Parent of process `pid` from /proc/PID/stat: the field after the parenthesised name and the
// state.
pid_t ParentOf(const std::string& pid) {
  const std::string text = ProcFile("/proc/" + pid + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

long HighWaterKiB(pid_t pid) {
  const std::string text = ProcFile("/proc/" + std::to_string(pid) + "/status");
  const size_t at = text.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtol(text.c_str() + at + 6, nullptr, 10);
}

std::string ExecutableOf(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Samples the high-water mark of every descendant of this process until stopped.
class TChildSampler {
 public:
  TChildSampler() : FThread([this] { Run(); }) {}
  ~TChildSampler() {
    FStop = true;
    FThread.join();
  }
  TChildSampler(const TChildSampler&) = delete;
  TChildSampler& operator=(const TChildSampler&) = delete;
  long PeakKiB() const { return FPeak; }
  int Seen() const { return FSeen; }

 private:
  void Run() {
    std::map<pid_t, bool> known;
    while (!FStop) {
      Sample(known);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void Sample(std::map<pid_t, bool>& known) {
    std::map<pid_t, pid_t> parents;
    const pid_t self = getpid();
    if (DIR* proc = opendir("/proc")) {
      while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // Process ids grow until they wrap around: a descendant has a larger one than this
        // process, which spares reading the machine's older processes.
        const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
        if (pid > self) parents[pid] = ParentOf(name);
      }
      closedir(proc);
    }
    for (const auto& [pid, parent] : parents) {
      pid_t up = parent;
      for (int depth = 0; depth < 8 && up > 1 && up != self; ++depth) {
        const auto it = parents.find(up);
        up = it == parents.end() ? 0 : it->second;
      }
      if (up != self) continue;
      // Until it runs its own program, a spawned child shares this process's memory.
      if (ExecutableOf(pid) == FOwnExecutable) continue;
      if (known.emplace(pid, true).second) ++FSeen;
      FPeak = std::max<long>(FPeak, HighWaterKiB(pid));
    }
  }

  const std::string FOwnExecutable = ExecutableOf(getpid());
  std::atomic<bool> FStop{false};
  std::atomic<long> FPeak{0};
  std::atomic<int> FSeen{0};
  std::thread FThread;
};

struct TPhase {
  std::string step;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  kvr::TExportOptions options;
  std::string logPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--archiver" || arg == "--log") && i + 1 < argc)
      (arg == "--log" ? logPath : options.archiverPath) = argv[++i];
    else
      positional.push_back(arg);
  }
  if (positional.size() != 2) {
    std::cerr << "usage: kvr_bench_timed_export CASE DEST [--archiver PATH] [--log FILE]\n";
    return 2;
  }
  std::ofstream logFile;
  if (!logPath.empty()) logFile.open(logPath, std::ios::app);
  std::ostream& log = logPath.empty() ? std::cerr : logFile;

  std::vector<TPhase> phases;
  auto phaseStart = Clock::now();
  const auto close = [&](Clock::time_point now) {
    if (!phases.empty()) phases.back().seconds += Seconds(now - phaseStart);
    phaseStart = now;
  };
  std::mutex phasesMutex;  // steps may be reported from worker threads
  options.progress = [&](const kvr::TExportProgress& p) {
    const std::lock_guard lock(phasesMutex);
    if (!phases.empty() && phases.back().step == p.step) return;
    close(Clock::now());
    phases.push_back({p.step, 0});
  };
  phases.push_back({"Starting", 0});

  kvr::TExportResult result;
  long childrenPeak = 0;
  int children = 0;
  const auto start = Clock::now();
  phaseStart = start;
  {
    // Only the 7-Zip path starts children; sampling /proc every 50 ms is not free, so a run
    // without them is not burdened with it.
    std::optional<TChildSampler> sampler;
    if (!options.archiverPath.empty()) sampler.emplace();
    result = kvr::RunExport(
        positional[0], positional[1], [&](const std::string& line) { log << line << '\n'; },
        options);
    const std::lock_guard lock(phasesMutex);
    close(Clock::now());
    if (sampler) {
      childrenPeak = sampler->PeakKiB();
      children = sampler->Seen();
    }
  }
  const double wall = Seconds(Clock::now() - start);

  const auto cpu = [](const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, waited{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &waited);
  // Steps reported more than once in turn are summed under their first place.
  nlohmann::json steps = nlohmann::json::array();
  std::map<std::string, size_t> place;
  for (const TPhase& phase : phases) {
    const auto [it, added] = place.try_emplace(phase.step, steps.size());
    if (added)
      steps.push_back({phase.step, phase.seconds});
    else
      steps[it->second][1] = steps[it->second][1].get<double>() + phase.seconds;
  }
  const nlohmann::json line = {{"ok", result.success},
                               {"error", result.error},
                               {"wall", wall},
                               {"peak_kib", self.ru_maxrss},
                               {"children_peak_kib", childrenPeak},
                               {"children", children},
                               {"children_kernel_peak_kib", waited.ru_maxrss},
                               {"cpu_s", cpu(self)},
                               {"children_cpu_s", cpu(waited)},
                               {"phases", steps}};
  std::cout << line.dump() << std::endl;
  return result.success ? 0 : 1;
}
