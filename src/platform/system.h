#pragma once

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The program and the machine it runs on.
namespace kvr::platform {

// The cores this process may use (at least 1).
unsigned CoreCount();

// A path that starts this very program again (Linux: /proc/self/exe, this program even if its
// file has been replaced meanwhile).
std::string SelfExecutable();

// The folder of this program's executable file; empty when the system cannot tell.
std::string ExecutableFolder();

// The file name of the program `name`: the name itself on POSIX, with ".exe" on Windows.
std::string ProgramFileName(std::string_view name);

// The command line's arguments in UTF-8, the program's name first. POSIX: argv as it is;
// Windows: the command line as the system has it in UTF-16.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The command line in UTF-8 as an argc and argv pair, for parsers that take one (CLI11).
class TUtf8Arguments {
 public:
  TUtf8Arguments(int argc, char** argv) : FArguments(CommandLineArguments(argc, argv)) {
    for (std::string& argument : FArguments) FPointers.push_back(argument.data());
    FPointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(FArguments.size()); }
  char** argv() { return FPointers.data(); }

 private:
  std::vector<std::string> FArguments;
  std::vector<char*> FPointers;
};

// Sets up standard input, output and error for text in UTF-8 written byte for byte (Windows:
// the console's code page, binary mode, no "\r\n" for "\n").
void PrepareConsole();

// True when `stream` is an interactive terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// True when errno after a failed write says the reader of a pipe is gone.
bool IsBrokenPipe(int error);

// The local wall-clock time of `moment` (thread-safe); false when the system cannot tell.
bool LocalTime(std::time_t moment, std::tm& local);

// The environment variable `name` in UTF-8; empty when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);
// Sets the environment variable `name`, or removes it when `value` is empty.
void SetEnvironmentValue(const std::string& name, const std::optional<std::string>& value);

}  // namespace kvr::platform
