// Measures the archive engine against the fast tools on the same bytes.
//
//   kvr_bench_zip [--text-mb N] [--entries N] [--entry-kb N] [--work FOLDER]
//                 [--skip-deflate] [--skip-copy] [--skip-zip64]
//
// 1. Deflate of JSON-like text (default 1 GB) through the parallel deflate stream with 1 and 2
//    workers at ISA-L levels 1 and 2, against `igzip -1` on the same file: MB/s and ratio.
// 2. Raw copy of a case of stored entries (default 20,000 x 100 KB = 2 GB) into a package with
//    its SHA-256, against `cat` of the case file (to /dev/null and to a file), alternately.
// 3. (unless --skip-zip64) a streamed entry over 4 GiB, tested by 7za, unzip and Python.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/source_zip.h"
#include "archive/zip_verify.h"
#include "archive/zip_writer.h"
#include "bench_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace kvr;

// Wall time only; Measure adds the CPU figure.
double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user and system) of this process's threads, or of its finished children.
using kvr::bench::CpuSeconds;

// Wall and CPU time of `work`: the machine is shared, so CPU time tells the cost when the
// wall clock is disturbed by other work.
struct TTiming {
  double wall;
  double cpu;
};
// who is RUSAGE_SELF or RUSAGE_CHILDREN; children count only once waited for, which std::system
// does before Shell returns.
TTiming Measure(int who, const std::function<void()>& work) {
  const double cpuBefore = CpuSeconds(who);
  const double wall = Seconds(work);
  return {wall, CpuSeconds(who) - cpuBefore};
}

// Both streams are flushed first so the child's output lands after what was already printed; any
// non-zero status throws, and for a pipeline the shell reports the status of its last command.
void Shell(const std::string& command) {
  std::cout << std::flush;
  std::fflush(stdout);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Reads the first unsigned number the command prints, or 0 if there is none; the exit status is
// not checked.
uint64_t ShellCount(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + command);
  unsigned long long value = 0;
  if (fscanf(pipe, "%llu", &value) != 1) value = 0;
  pclose(pipe);
  return value;
}

// Discards the bytes and only counts them, so the deflate timings include no disk writes.
class TCountingSink : public TByteSink {
 public:
  void Write(std::string_view bytes) override { count += bytes.size(); }
  uint64_t count = 0;
};

// Text shaped like export.js: profile objects with ids, escaped URLs and names, postings whose
// words follow a skewed distribution over a few thousand made-up words.
class TJsonText {
 public:
  // The same fixed seed each time gives the same 3000 words, each of 1 to 4 of the 20 syllables.
  TJsonText() {
    const char* syllables[] = {"an", "ber", "lin", "ma", "ko", "sta", "ri", "el", "to", "vu",
                               "ne", "sch", "ü",   "ha", "ja", "de",  "mo", "ra", "ti", "gor"};
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      const int parts = 1 + static_cast<int>(Next() % 4);
      for (int p = 0; p < parts; ++p) word += syllables[Next() % 20];
      FWords.push_back(word);
    }
  }
  // Appends one profile object.
  void Profile(std::string& out) {
    // Ids fall in [100000000000, 1000000000000), so each has twelve digits.
    const uint64_t id = 100000000000ull + Next() % 900000000000ull;
    out +=
        "{\"UserID\":\"" + std::to_string(id) + "\",\"UserIDNumber\":\"" + std::to_string(id) +
        "\",\"Name\":\"" + Word() + " " + Word() +
        "\",\"ProfileURL\":\"https:\\/\\/www.example.com\\/profile.php?id=" + std::to_string(id) +
        "\",\"profilepic\":\"" + std::to_string(id) + ".jpg\",\"Gender\":\"" +
        std::to_string(Next() % 3) + "\",\"lastupdate\":\"2023-0" + std::to_string(1 + Next() % 9) +
        "-1" + std::to_string(Next() % 10) + " 1" + std::to_string(Next() % 10) + ":" +
        std::to_string(10 + Next() % 50) + ":00\",\"postings\":[";
    // Zero to three postings per profile, each of 5 to 44 words.
    const int postings = static_cast<int>(Next() % 4);
    for (int p = 0; p < postings; ++p) {
      out += std::string(p ? "," : "") + "{\"PostingID\":\"" + std::to_string(Next()) +
             "\",\"text\":\"";
      const int words = 5 + static_cast<int>(Next() % 40);
      for (int w = 0; w < words; ++w) out += (w ? " " : "") + Word();
      out += "\",\"likes\":" + std::to_string(Next() % 500) + ",\"reactions\":[]}";
    }
    out += "],\"chat\":[],\"media\":{},\"locations\":[],\"user_details\":[]},";
  }

 private:
  // Shift-and-xor step on the 64-bit state; the output depends only on how often it has been
  // called.
  uint64_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return FState;
  }
  const std::string& Word() {
    // Skewed: low indices far more often.
    const uint64_t a = Next() % FWords.size(), b = Next() % FWords.size();
    // The smaller of two draws, squared and scaled by the word count: with 3000 words, 1500 maps
    // to 750 and 300 to 30; the largest draw, 2999, maps to 2998, so the index stays in range.
    return FWords[std::min(a, b) * std::min(a, b) / FWords.size()];
  }
  uint64_t FState = 88172645463325252ull;
  std::vector<std::string> FWords;
};

// Builds chunks of whole profiles until each passes 1 MiB and cuts only the last chunk, so the
// file is exactly size bytes; a fresh generator makes every run write the same text.
void WriteTextFile(const fs::path& path, uint64_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  TJsonText generator;
  std::string chunk;
  uint64_t written = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) generator.Profile(chunk);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - written));
    std::fwrite(chunk.data(), 1, take, file);
    written += take;
  }
  std::fclose(file);
}

// The file is read once with cat before any timing, so the timed passes find it in the page cache.
void DeflateBench(const fs::path& work, uint64_t textBytes) {
  const fs::path text = work / "export.js";
  std::cout << "Writing " << textBytes / 1000000 << " MB of JSON-like text ...\n";
  WriteTextFile(text, textBytes);
  const double mb = static_cast<double>(textBytes) / 1e6;
  Shell("cat " + text.string() + " > /dev/null");

  struct Config {
    unsigned workers;
    int level;
    size_t block;
  };
  // Workers 1 and 2 at levels 1 and 2 with 256 KiB blocks, then 128 KiB and 1 MiB blocks at 2
  // workers, level 1.
  const Config configs[] = {{1, 1, 256 << 10}, {2, 1, 256 << 10}, {1, 2, 256 << 10},
                            {2, 2, 256 << 10}, {2, 1, 128 << 10}, {2, 1, 1 << 20}};
  std::printf("%-34s %7s %7s %7s %9s %8s\n", "deflate", "wall s", "MB/s", "CPU s", "MB/CPU-s",
              "ratio");
  for (const Config& c : configs) {
    TDeflatePool pool(c.workers);
    TCountingSink sink;
    TDeflateResult result;
    // The stream is built inside the timed work, so its setup and Finish are measured too.
    const TTiming t = Measure(RUSAGE_SELF, [&] {
      TParallelDeflateStream stream(pool, sink, {.level = c.level, .blockSize = c.block});
      AppendFile(stream, text);
      result = stream.Finish();
    });
    std::printf("ISA-L level %d, %u worker(s), %4zu KiB  %7.2f %7.0f %7.2f %9.0f %8.3f\n", c.level,
                c.workers, c.block >> 10, t.wall, mb / t.wall, t.cpu, mb / t.cpu,
                static_cast<double>(result.compressedSize) / static_cast<double>(textBytes));
  }
  // The igzip size comes from a separate untimed run piped into wc; the timed run below writes to
  // /dev/null.
  const uint64_t igzipBytes = ShellCount("igzip -1 -c " + text.string() + " | wc -c");
  const TTiming t =
      Measure(RUSAGE_CHILDREN, [&] { Shell("igzip -1 -c " + text.string() + " > /dev/null"); });
  std::printf("%-34s %7.2f %7.0f %7.2f %9.0f %8.3f\n", "igzip -1 (one thread, gzip)", t.wall,
              mb / t.wall, t.cpu, mb / t.cpu,
              static_cast<double>(igzipBytes) / static_cast<double>(textBytes));
  fs::remove(text);
}

// Each entry is refilled with shift-and-xor bytes, 8 at a time, and added with its CRC-32 and
// equal sizes; with 100 KB entries that is 12500 words per entry, with nothing left over.
void WriteCase(const fs::path& path, int entries, size_t entryBytes) {
  TZipWriter zip(path);
  std::string data(entryBytes, '\0');
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < entries; ++i) {
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(data.data() + at, &state, 8);
    }
    zip.AddCompressed(
        {"media_" + std::to_string(i) + ".jpg", 0, Crc32(data), data.size(), data.size()},
        [&](TByteSink& sink) { sink.Write(data); });
  }
  // A 1 MiB database entry closes the case after the media entries.
  zip.AddBytes("database.sqlite", std::string(1 << 20, 'd'));
  zip.Finish();
}

// Three rounds, each timing cat to /dev/null, cat to a file, an entry-by-entry copy and a single
// file-order pass over the same case.
void CopyBench(const fs::path& work, int entries, size_t entryBytes) {
  const fs::path casePath = work / "case.SNF";
  std::cout << "\nWriting a case of " << entries << " stored entries of " << entryBytes / 1000
            << " KB ...\n";
  WriteCase(casePath, entries, entryBytes);
  const double mb = static_cast<double>(fs::file_size(casePath)) / 1e6;
  Shell("cat " + casePath.string() + " > /dev/null");

  std::printf("%-34s %9s %9s\n", "raw copy", "seconds", "MB/s");
  const fs::path catCopy = work / "cat-copy";
  const fs::path package = work / "package.zip";
  for (int round = 0; round < 3; ++round) {
    const double catNull = Seconds([&] { Shell("cat " + casePath.string() + " > /dev/null"); });
    fs::remove(catCopy);
    const TTiming catFile = Measure(
        RUSAGE_CHILDREN, [&] { Shell("cat " + casePath.string() + " > " + catCopy.string()); });
    fs::remove(catCopy);
    fs::remove(package);
    std::vector<TZipEntryInfo> written;
    // Entries are copied one by one in index order under a media/ folder; their written info is
    // kept for the untimed check below.
    const TTiming copy = Measure(RUSAGE_SELF, [&] {
      TSourceZip source(casePath);
      TDeflatePool pool(2);
      TZipWriter zip(package);
      zip.AddFolder("media/");
      for (uint64_t i = 0; i < source.Count(); ++i)
        CopyZipEntry(source, i, zip, "media/" + source.Entry(i).name, pool, {});
      zip.Finish();
      written = zip.Entries();
    });
    // Verification is timed on its own, outside the copy figures.
    const double verify = Seconds([&] { VerifyWrittenZip(package, written); });
    fs::remove(package);
    // One front-to-back pass over the case: its SHA-256 too, stored CRC-32s with ISA-L.
    const TTiming onePass = Measure(RUSAGE_SELF, [&] {
      TSourceZip source(casePath);
      TDeflatePool pool(2);
      TZipWriter zip(package);
      zip.AddFolder("media/");
      std::vector<TEntryCopy> copies;
      for (uint64_t i = 0; i < source.Count(); ++i)
        copies.push_back({i, "media/" + source.Entry(i).name});
      CopyEntriesInFileOrder(source, std::move(copies), zip, pool, {});
      zip.Finish();
    });
    std::printf(
        "round %d: cat >/dev/null %4.2f s | cat >file %5.2f s (CPU %4.2f s) | libzip reads %5.2f s"
        " (%4.0f MB/s, CPU %4.2f s) | one pass + case SHA-256 %5.2f s (CPU %4.2f s) | verify %4.2f "
        "s\n",
        round + 1, catNull, catFile.wall, catFile.cpu, copy.wall, mb / copy.wall, copy.cpu,
        onePass.wall, onePass.cpu, verify);
  }
  fs::remove(package);
  fs::remove(casePath);
}

// 68 blocks of 64 MiB make 4563402752 bytes, above 4 GiB, with small entries before and after the
// large one.
void Zip64Check(const fs::path& work) {
  const fs::path package = work / "big.zip";
  std::cout << "\nStreaming a 4.5 GB entry ...\n";
  TDeflatePool pool(2);
  const double seconds = Seconds([&] {
    TZipWriter zip(package);
    zip.AddBytes("data/graph.js", "var graph = {};");
    TZipDeflatedEntry entry(zip, "data/export.js", pool);
    std::string block;
    TJsonText generator;
    while (block.size() < (64u << 20)) generator.Profile(block);
    block.resize(64u << 20);
    for (int i = 0; i < 68; ++i) entry.Write(block);  // 4.56 GB, repeats compress well
    // The large entry is closed before the next one is added.
    entry.Close();
    zip.AddBytes("data/after.txt", "after the large entry");
    zip.Finish();
    // Verification runs inside the timing, so the printed seconds include it.
    VerifyWrittenZip(package, zip.Entries());
  });
  std::printf("written and verified in %.1f s, %.0f MB\n", seconds,
              static_cast<double>(fs::file_size(package)) / 1e6);
  // grep finds no line if 7za prints neither phrase, and the resulting non-zero status makes Shell
  // throw.
  Shell("7za t " + package.string() + " | grep -E 'Everything is Ok|Size:'");
  Shell("unzip -tq " + package.string());
  // Python prints the large entry's size and CRC and reads the entry written after it.
  Shell(
      "python3 -c 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
      "i = z.getinfo(\"data/export.js\")\nprint(\"python:\", i.file_size, hex(i.CRC))\n"
      "print(z.read(\"data/after.txt\"))' " +
      package.string());
  fs::remove(package);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t textMB = 1000;
  int entries = 20000;
  size_t entryKB = 100;
  fs::path work = fs::temp_directory_path() / "kvr-zipbench";
  bool zip64 = true, deflate = true, copy = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument; a flag at the end throws here, before the try below.
    const auto value = [&] {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return std::string(argv[++i]);
    };
    if (arg == "--text-mb")
      textMB = std::stoull(value());
    else if (arg == "--entries")
      entries = std::stoi(value());
    else if (arg == "--entry-kb")
      entryKB = std::stoul(value());
    else if (arg == "--work")
      work = value();
    else if (arg == "--skip-zip64")
      zip64 = false;
    else if (arg == "--skip-deflate")
      deflate = false;
    else if (arg == "--skip-copy")
      copy = false;
    else {
      std::cerr << "usage: kvr_bench_zip [--text-mb N] [--entries N] [--entry-kb N] [--work DIR] "
                   "[--skip-deflate] [--skip-copy] [--skip-zip64]\n";
      // An unknown argument stops the program before any work.
      return 2;
    }
  }
  try {
    fs::create_directories(work);
    // Sizes are decimal: the default 1000 MB is 1000000000 bytes.
    if (deflate) DeflateBench(work, textMB * 1000000);
    if (copy) CopyBench(work, entries, entryKB * 1000);
    if (zip64) Zip64Check(work);
    // The work folder is removed only when every selected part succeeds.
    fs::remove_all(work);
  } catch (const std::exception& error) {
    std::cerr << "kvr_bench_zip: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
