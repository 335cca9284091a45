#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace kvr::bench {

// Processor seconds (user and system) of RUSAGE_SELF or RUSAGE_CHILDREN so far.
inline double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// "wall s (cpu s)" of `work`: the machine may be shared, so the processor time is printed too.
inline std::string WallAndCpuText(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  work();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  char text[64];
  std::snprintf(text, sizeof text, "%7.2f s (cpu %6.2f s)", wall, CpuSeconds() - cpuStart);
  return text;
}

}  // namespace kvr::bench
