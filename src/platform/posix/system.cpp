/*
 * Reports facts about the program and machine on Linux: usable cores, the executable's path and
 * folder, the command line, the terminal, local time and environment variables. Several are plain
 * pass-throughs, because POSIX already gives these values as UTF-8 bytes.
 */
#include "platform/system.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kvr::platform {

unsigned CoreCount() {
  cpu_set_t cpus;
  // The affinity mask counts only the cores this process may run on, which can be fewer than the
  // machine has.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cpus));
  // hardware_concurrency may return 0 when it cannot tell, so at least 1 is reported.
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string SelfExecutable() { return "/proc/self/exe"; }

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The link's target is the executable's path; its parent is the folder.
  return ec ? std::string() : program.parent_path().native();
}

std::string ProgramFileName(std::string_view name) { return std::string(name); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool IsBrokenPipe(int error) { return error == EPIPE; }

bool LocalTime(std::time_t moment, std::tm& local) {
  return localtime_r(&moment, &local) != nullptr;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    setenv(name.c_str(), value->c_str(), 1);
  else
    unsetenv(name.c_str());
}

}  // namespace kvr::platform
