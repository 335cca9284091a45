#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvr::testing {

struct TCommandResult {
  int exitCode = -1;
  std::string output;  // standard output and standard error
};
// Runs a shell command line built by the test from its own paths.
#ifndef _WIN32
TCommandResult RunCommand(const std::string& commandLine);
#endif
std::string Quote(const std::string& text);

// The SHA-256 of a file as the sha256sum tool tells it (Windows, which has no such tool: the
// system's SHA-256), lower-case hex.
std::string Sha256sumOf(const std::filesystem::path& path);

// Sets PATH for one test.
class TPathForOneTest {
 public:
  explicit TPathForOneTest(const std::string& value);
  ~TPathForOneTest();
  TPathForOneTest(const TPathForOneTest&) = delete;
  TPathForOneTest& operator=(const TPathForOneTest&) = delete;

 private:
  std::optional<std::string> FOld;
};

// Inflates a raw deflate stream with zlib; fails the test on a broken stream.
std::string Inflate(const std::string& deflated);

// Deterministic text shaped like the export's JSON: keys, numbers, names, some repetition.
std::string JsonLikeText(size_t size, uint32_t seed = 1);

// An entry for a source archive made with libzip.
struct TSourceFixtureEntry {
  std::string name;
  std::string bytes;
  int32_t method = 8;  // libzip's ZIP_CM_*
  bool isEncrypted = false;
};
void WriteSourceZip(const std::filesystem::path& path,
                    const std::vector<TSourceFixtureEntry>& entries);

// The bytes of an entry as stored in the archive (compressed), read with libzip.
std::string StoredBytes(const std::filesystem::path& path, const std::string& name);
// The method of an entry, as libzip reads it.
int32_t EntryMethod(const std::filesystem::path& path, const std::string& name);

// A raw deflate stream of `size` zero bytes (a multiple of 1 MiB), made from one compressed
// block repeated: gigabytes cost megabytes. `crc32` receives the zeros' CRC-32.
std::string DeflatedZeros(uint64_t size, uint32_t& crc32);

// Number of threads of this process.
int ThreadCount();

}  // namespace kvr::testing
