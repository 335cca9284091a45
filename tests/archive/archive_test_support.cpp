/*
 * Helpers shared by the archive tests: running shell commands and hashing files, setting PATH for
 * one scope, inflating raw deflate with zlib, making deterministic JSON-like text, writing and
 * reading fixture archives with libzip, building huge zero streams cheaply, and counting this
 * process's threads. POSIX and Windows builds differ in how SHA-256 is taken and how threads are
 * counted. The gtest assertions inside these helpers fail the running test, but an ASSERT_*
 * returns only from the helper, not from the test.
 */
#include "archive_test_support.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include "archive/deflate.h"
#include "platform/digest.h"
#include "platform/system.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <sys/wait.h>
#endif

namespace kvr::testing {

#ifndef _WIN32
TCommandResult RunCommand(const std::string& commandLine) {
  TCommandResult result;
  // Appending 2>&1 folds standard error into the captured output, so a failing tool's message
  // becomes the text Sha256sumOf throws.
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + commandLine);
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit status and is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s', which the shell reads back unchanged.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Sha256sumOf(const std::filesystem::path& path) {
  const TCommandResult sum = RunCommand("sha256sum " + Quote(Utf8Of(path)));
  // sha256sum prints 64 hex digits before the file name; a non-zero exit or shorter output counts
  // as failure, with the tool's output as the message.
  if (sum.exitCode != 0 || sum.output.size() < 64) throw std::runtime_error(sum.output);
  return sum.output.substr(0, 64);
}
#else
std::string Sha256sumOf(const std::filesystem::path& path) {
  platform::TDigest digest(platform::TDigestKind::Sha256);
  digest.Update(ReadFile(path));
  return platform::HexOf(digest.Finish());
}
#endif

// FOld keeps the previous PATH, possibly absent, so that the destructor can put it back as it was
// when the scope ends.
TPathForOneTest::TPathForOneTest(const std::string& value)
    : FOld(platform::EnvironmentValue("PATH")) {
  platform::SetEnvironmentValue("PATH", value);
}

TPathForOneTest::~TPathForOneTest() { platform::SetEnvironmentValue("PATH", FOld); }

std::string Inflate(const std::string& deflated) {
  z_stream stream{};
  // Negative window bits select a raw deflate stream with a 32 KiB window and no zlib header or
  // trailer.
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buffer[65536];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    // Appends only what this call produced: the buffer size less the room inflate left unused.
    out.append(buffer, sizeof buffer - stream.avail_out);
    // Z_BUF_ERROR with no input left means the data ran out before the stream's end; breaking out
    // lets the expectations below report it instead of looping forever.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  EXPECT_EQ(rc, Z_STREAM_END) << "the deflate stream does not end properly";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the deflate stream";
  inflateEnd(&stream);
  return out;
}

std::string JsonLikeText(size_t size, uint32_t seed) {
  static const char* const Words[] = {"profile", "Anna",  "Berlin", "posting", "reaction",
                                      "like",    "https", "media",  "comment", "Müller"};
  std::string text;
  text.reserve(size + 64);
  // The seed is scrambled by a multiplicative hash so nearby seeds start far apart; next is a
  // linear congruential step whose low 8 bits, the least random, are dropped.
  uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (text.size() < size) {
    text += "{\"UserID\":\"" + std::to_string(next() % 1000000) + "\",\"name\":\"" +
            Words[next() % 10] + " " + Words[next() % 10] +
            "\",\"count\":" + std::to_string(next() % 5000) + "},";
  }
  // The last record usually overshoots; cutting it to exactly size bytes can leave it unfinished,
  // so the text is JSON-like rather than valid JSON.
  text.resize(size);
  return text;
}

void WriteSourceZip(const std::filesystem::path& path,
                    const std::vector<TSourceFixtureEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(Utf8Of(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const TSourceFixtureEntry& entry : entries) {
    // A name ending in '/' makes a directory entry; zip_dir_add takes the name without its slash.
    if (!entry.name.empty() && entry.name.back() == '/') {
      ASSERT_GE(zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(),
                            ZIP_FL_ENC_UTF_8),
                0);
      continue;
    }
    // The 0 tells libzip not to free the buffer, so entries must outlive zip_close, which is when
    // the data are read and compressed.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0),
              0);
    if (entry.isEncrypted) {
      ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256,
                                        "secret"),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

std::string StoredBytes(const std::filesystem::path& path, const std::string& name) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(Utf8Of(path).c_str(), ZIP_RDONLY, &error), zip_discard);
  if (!archive) throw std::runtime_error("cannot open " + Utf8Of(path));
  // ZIP_FL_COMPRESSED returns the stored bytes as they are in the file, without decompressing
  // them.
  zip_file_t* file = zip_fopen(archive.get(), name.c_str(), ZIP_FL_COMPRESSED);
  if (!file) throw std::runtime_error("no entry " + name);
  std::string bytes;
  char buffer[65536];
  zip_int64_t got;
  while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<size_t>(got));
  zip_fclose(file);
  return bytes;
}

int32_t EntryMethod(const std::filesystem::path& path, const std::string& name) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
      zip_open(Utf8Of(path).c_str(), ZIP_RDONLY, &error), zip_discard);
  if (!archive) throw std::runtime_error("cannot open " + Utf8Of(path));
  zip_stat_t stat;
  if (zip_stat(archive.get(), name.c_str(), 0, &stat) != 0)
    throw std::runtime_error("no entry " + name);
  return stat.comp_method;
}

std::string DeflatedZeros(uint64_t size, uint32_t& crc32) {
  const size_t block = size_t{1} << 20;
  // Zero, or any size that is not whole 1 MiB blocks, is refused, because the stream is built only
  // from whole blocks.
  if (size == 0 || size % block != 0) throw std::invalid_argument("not a multiple of 1 MiB");
  const std::string zeros(block, '\0');
  TDeflater deflater(1);
  std::string first, next, last;
  // The first block has no dictionary and ends with a sync flush, so the later pieces can be
  // joined on a byte boundary.
  deflater.Deflate(zeros, {}, false, first);
  // Every later block has zeros before it: the same dictionary, the same bytes.
  deflater.Deflate(zeros, zeros, false, next);
  // An empty input with the final flag only closes the stream with a final block.
  deflater.Deflate({}, zeros, true, last);
  const uint64_t blocks = size / block;
  std::string stream = first;
  stream.reserve(first.size() + next.size() * blocks + last.size());
  const uint32_t blockCrc = Crc32(zeros);
  crc32 = blockCrc;
  for (uint64_t i = 1; i < blocks; ++i) {
    stream += next;
    // Crc32Combine extends the CRC by one more block without reading it; for 3 MiB the loop runs
    // twice, so the CRC covers three blocks and the stream is first, next, next, last.
    crc32 = Crc32Combine(crc32, blockCrc, block);
  }
  return stream + last;
}

#ifdef _WIN32
int ThreadCount() {
  // The snapshot lists the threads of every process, so each entry is filtered by owner below.
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}
#else
int ThreadCount() {
#ifdef __SANITIZE_THREAD__
  // ThreadSanitizer's runtime starts a thread of its own with the program's first thread; have
  // it running before the first count, so that counts taken before and after agree.
  static const bool runtimeThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadStarted;
#endif
  int count = 0;
  // On Linux each thread of this process has one entry under /proc/self/task.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}
#endif

}  // namespace kvr::testing
