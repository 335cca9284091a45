/*
 * Hands out one scratch folder per purpose per process. The folders are kept in a heap map that is
 * never destroyed, so the exit handler that removes them can still read it. The first request also
 * deletes folders left by dead processes and registers that handler. The file and zip helpers turn
 * every error into Fail. TGuardedText places text directly before an inaccessible page. Fail
 * prints its reason and aborts, which is how libFuzzer records an input as a crash.
 */
#include "fuzz_support.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "tools/case_zip.h"

namespace kvr::fuzz {

namespace fs = std::filesystem;

namespace {

// The prefix also identifies folders of earlier processes during stale clean-up.
constexpr std::string_view FolderPrefix = "kvr-fuzz-";

fs::path ScratchBase() {
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// "kvr-fuzz-<pid>-<purpose>" of a process that is gone: left by a crash or a kill.
void RemoveStaleFolders(const fs::path& base) {
  std::error_code ec;
  // The error_code overloads end the loop on a missing or unreadable base instead of throwing.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, FolderPrefix.size(), FolderPrefix) != 0) continue;
    // strtol stops at the '-' after the pid; a name such as "kvr-fuzz-abc" yields 0 and is
    // skipped.
    const long pid = std::strtol(name.c_str() + FolderPrefix.size(), nullptr, 10);
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only probes. A folder is removed only on ESRCH; a live process, or a refusal such
    // as EPERM, keeps it.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

std::map<std::string, std::string, std::less<>>& ScratchFolders() {
  // The transparent std::less<> lets find take a string_view without first building a string.
  static auto* folders = new std::map<std::string, std::string, std::less<>>;  // used at exit
  return *folders;
}

void RemoveScratchFolders() {
  for (const auto& [purpose, folder] : ScratchFolders()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

}  // namespace

const std::string& ScratchFolder(std::string_view purpose) {
  auto& folders = ScratchFolders();
  if (auto it = folders.find(purpose); it != folders.end()) return it->second;
  const fs::path base = ScratchBase();
  // Only the first folder of a process runs stale clean-up and registers the exit handler.
  if (folders.empty()) {
    RemoveStaleFolders(base);
    std::atexit(RemoveScratchFolders);  // a crash leaves them to the next run's clean-up
  }
  // With pid 4242 and purpose "graph-text" this is /dev/shm/kvr-fuzz-4242-graph-text when /dev/shm
  // is usable.
  const fs::path folder =
      base / (std::string(FolderPrefix) + std::to_string(getpid()) + "-" + std::string(purpose));
  std::error_code ec;
  // A leftover folder of the same name is removed, so each process starts empty;
  // create_directories then throws if it cannot create the folder.
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  // Map nodes never move and the map is never freed, so the returned reference stays valid for the
  // whole process.
  return folders.emplace(std::string(purpose), folder.string()).first->second;
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checking after close catches a failed open, write or flush alike.
  if (!out) Fail("cannot write the scratch file " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> paths;
  // Throws on an unreadable folder. generic_string gives '/' separators, which the callers compare
  // against.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    paths.push_back(entry.path().lexically_relative(folder).generic_string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries, bool store) {
  std::vector<TZipWriteEntry> files;
  for (const auto& [name, bytes] : entries)
    files.push_back({name, bytes, {}, store ? TZipWriteEntry::Store : TZipWriteEntry::Default});
  // A failed write becomes Fail, so it is reported like a broken property.
  try {
    WriteZipEntries(path, files);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void ExtractZipEntry(const std::string& zipPath, const std::string& name,
                     const std::string& target) {
  int error = 0;
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &error);
  if (!archive) Fail("cannot open the zip " + zipPath);
  zip_file_t* file = zip_fopen(archive, name.c_str(), 0);
  std::string bytes;
  char buffer[1 << 16];
  zip_int64_t got = 0;
  // got keeps the last read result; a negative result after some data was read still fails below.
  while (file && (got = zip_fread(file, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  if (file) zip_fclose(file);
  zip_discard(archive);
  if (!file || got < 0) Fail("cannot read " + name + " from the zip " + zipPath);
  WriteBytes(target, bytes);
}

TGuardedText::TGuardedText(size_t capacity) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with a capacity of 100 and 4096-byte pages, FCapacity is 4096 and
  // FSize is 8192. A capacity of 0 maps only the guard page.
  FCapacity = (capacity + page - 1) / page * page;
  FSize = FCapacity + page;
  void* mapping = mmap(nullptr, FSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) Fail("cannot map a guarded buffer");
  FMapping = static_cast<char*>(mapping);
  // The page right after the capacity becomes unreadable, so reading one byte past a held text
  // faults.
  if (mprotect(FMapping + FCapacity, page, PROT_NONE) != 0) Fail("cannot protect the guard page");
}

TGuardedText::~TGuardedText() { munmap(FMapping, FSize); }

std::string_view TGuardedText::Hold(std::string_view text) {
  text = text.substr(0, FCapacity);
  // Text is right-aligned against the guard page: 10 bytes in a 4096-byte capacity start at offset
  // 4086. Bytes of earlier texts still lie before the start but fall outside the view.
  char* start = FMapping + FCapacity - text.size();
  std::copy(text.begin(), text.end(), start);
  return {start, text.size()};
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "\n==fuzz== property broken: %s\n", what.c_str());
  // Flushed before abort, so the message is out before the process dies.
  std::fflush(stderr);
  std::abort();
}

}  // namespace kvr::fuzz
