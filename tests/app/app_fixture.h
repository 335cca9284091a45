#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/export_run.h"
#include "support/case_fixture.h"

namespace kvr::testing {

// One entry of a hand-made case file, including the kinds a hostile file may hold.
struct TZipEntry {
  enum TKind { File, Stored, Folder, Symlink, Encrypted };
  std::string name;
  std::string bytes;  // a link's target for Symlink
  TKind kind = File;
  // The "made by" system (ZIP_OPSYS_*) and external attributes as another zip tool writes
  // them; unset: libzip's own (Unix, regular file).
  std::optional<std::pair<uint8_t, uint32_t>> attributes = std::nullopt;
  int32_t method = -1;  // compression method (ZIP_CM_*); -1: libzip's default, deflate
};

// Writes the entries with libzip, in order.
void WriteSpecialZip(const std::string& zipPath, const std::vector<TZipEntry>& entries);

// A case file with a current-enough database (the three base tables plus project values),
// meta.txt naming `product`, a picture and any extra entries.
void WriteSampleCase(const std::string& zipPath, const std::string& product = "Facebook",
                     const std::vector<TZipEntry>& extra = {});

// Points "temp" at a folder for one test and restores the environment afterwards.
class TTempEnvironment {
 public:
  explicit TTempEnvironment(const std::string& temp);
  ~TTempEnvironment();
  TTempEnvironment(const TTempEnvironment&) = delete;
  TTempEnvironment& operator=(const TTempEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// Unix file types as zip archives store them in an entry's external attributes, whatever system
// reads the archive.
inline constexpr uint32_t UnixFile = 0100000, UnixFolder = 0040000, UnixLink = 0120000,
                          UnixCharDevice = 0020000, UnixBlockDevice = 0060000, UnixFifo = 0010000,
                          UnixSocket = 0140000;

// Every file and folder below `folder`, relative and sorted ("a", "a/b.txt").
std::vector<std::string> TreeOf(const std::string& folder);

// Runs a shell command line in `folder`; its exit code (-1 when it did not exit) and its
// standard output and error together. POSIX only: Windows has no such shell.
struct TShellRun {
  int exitCode = -1;
  std::string output;
};
#ifndef _WIN32
TShellRun RunShell(const std::string& commandLine, const std::string& folder);
#endif

// The SHA-256 of a file as the sha256sum tool tells it (Windows: the system's SHA-256),
// lower-case hex.
std::string Sha256sumOf(const std::string& path);

// A whole run: the case at case.SNFN, the package to out/package.kvrmeridon and "temp" pointing
// at temp/ of the test's own folder.
class TRunFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  TExportResult Run(const TExportOptions& options = {});
  // The working folders left below temp/Kavrane.
  std::vector<std::string> WorkFolders() const;

  TTempDir dir;
  TTempEnvironment env{dir.str("temp")};
  std::string source;
  std::string destination;
  std::vector<std::string> lines;
};

}  // namespace kvr::testing
