#include "archive/zip_writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "archive_test_support.h"
#include "support/case_fixture.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::JsonLikeText;
using testing::Quote;
using testing::ReadFile;
using testing::ReadZip;
using testing::RunCommand;
using testing::TTempDir;

// A package shaped like the exporter's: folders, a stored and a deflated entry, an empty one,
// a name that is not ASCII, and a text streamed through the worker pool.
std::map<std::string, std::string> WriteSamplePackage(const fs::path& path, TZipWriter& zip) {
  std::map<std::string, std::string> expected = {
      {"data/", ""},
      {"media/", ""},
      {"postings/", ""},
      {"profilepic/", ""},
      {"data/graph.js",
       "\xEF\xBB\xBF"
       "var graph = {\r\n};\r\n"},
      {"data/export.js", JsonLikeText(3'000'000)},
      {"media/empty.txt", ""},
      {"media/Grüße.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(5000, '\x07')},
      {"media/random.bin", ""},
      {"media/empty-stream.txt", ""},
  };
  std::string random;
  uint32_t state = 7;
  for (int i = 0; i < 70'000; ++i)
    random.push_back(static_cast<char>((state = state * 1103515245u + 12345u) >> 24));
  expected["media/random.bin"] = random;
  (void)path;

  for (const char* folder : {"data/", "media/", "postings/", "profilepic/"}) zip.AddFolder(folder);
  zip.AddBytes("data/graph.js", expected["data/graph.js"]);
  TDeflatePool pool(2);
  TZipDeflatedEntry exportJs(zip, "data/export.js", pool, {.level = 1, .blockSize = 256 * 1024});
  const std::string& text = expected["data/export.js"];
  for (size_t at = 0; at < text.size(); at += 100'000) exportJs.Append(text.substr(at, 100'000));
  exportJs.Close();
  zip.AddBytes("media/empty.txt", "");
  zip.AddBytes("media/Grüße.jpg", expected["media/Grüße.jpg"]);
  zip.AddBytes("media/random.bin", random);
  TZipDeflatedEntry emptyStream(zip, "media/empty-stream.txt", pool);
  emptyStream.Close();
  zip.Finish();
  return expected;
}

TEST(TZipWriter, PackageReadsBackInLibzip7ZipUnzipAndPython) {
  TTempDir dir;
  const fs::path path = dir.path() / "package.kvrmeridon";
  TZipWriter zip(path);
  const auto expected = WriteSamplePackage(path, zip);

  EXPECT_EQ(ReadZip(Utf8Of(path)), expected);
  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries(), {.readData = true}));

  const auto sevenZip = RunCommand("7za t " + Quote(Utf8Of(path)));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
  EXPECT_THAT(sevenZip.output, HasSubstr("Everything is Ok"));
  const auto unzip = RunCommand("unzip -t " + Quote(Utf8Of(path)));
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_THAT(unzip.output, HasSubstr("No errors detected"));

  // Python checks every CRC and compares names and sizes with ours.
  const auto python = RunCommand(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist(): print(i.filename, i.file_size, i.compress_type)' " +
      Quote(Utf8Of(path)));
  EXPECT_EQ(python.exitCode, 0) << python.output;
  EXPECT_THAT(python.output, HasSubstr("data/export.js 3000000 8"));
  EXPECT_THAT(python.output, HasSubstr("media/Grüße.jpg 5004 8"));
  // Random bytes do not shrink, so they are stored.
  EXPECT_THAT(python.output, HasSubstr("media/random.bin 70000 0"));

  // 7-Zip extracts the same files, the name that is not ASCII included.
  const auto extract = RunCommand("7za x -y -o" + Quote(dir.str("x")) + " " + Quote(Utf8Of(path)));
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  for (const auto& [name, bytes] : expected) {
    if (name.back() == '/')
      EXPECT_TRUE(fs::is_directory(dir.path() / "x" / name)) << name;
    else
      EXPECT_EQ(ReadFile(dir.path() / "x" / name), bytes) << name;
  }

  // 7-Zip lists the name as UTF-8 (bit 11) and the folders as folders.
  const auto listing = RunCommand("7za l -slt " + Quote(Utf8Of(path)));
  EXPECT_THAT(listing.output, HasSubstr("Path = media/Grüße.jpg"));
  EXPECT_THAT(listing.output, HasSubstr("Folder = +"));
}

TEST(TZipWriter, SmallArchiveIsPlainZip) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  WriteSamplePackage(path, zip);
  const std::string bytes = ReadFile(path);
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);  // zip64 end record
  // No entry needs zip64 (version 4.5) or carries an extra field.
  const auto python = RunCommand(
      "python3 -c 'import sys, zipfile\n"
      "print(sorted({(i.extract_version, len(i.extra)) for i in "
      "zipfile.ZipFile(sys.argv[1]).infolist()}))' " +
      Quote(Utf8Of(path)));
  EXPECT_EQ(python.output, "[(20, 0)]\n");
  // The end record: 10 entries, and nothing after it.
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(bytes.substr(bytes.size() - 14, 2), std::string("\x0A\x00", 2));
}

TEST(TZipWriter, Sha256IsTheHashOfTheWholeFile) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  WriteSamplePackage(path, zip);
  const auto sum = RunCommand("sha256sum " + Quote(Utf8Of(path)));
  ASSERT_EQ(sum.exitCode, 0);
  EXPECT_EQ(zip.Sha256Hex().size(), 64u);
  EXPECT_EQ(sum.output.substr(0, 64), zip.Sha256Hex());
  EXPECT_EQ(zip.BytesWritten(), fs::file_size(path));
}

TEST(TZipWriter, EmptyArchive) {
  TTempDir dir;
  const fs::path path = dir.path() / "empty.zip";
  TZipWriter zip(path);
  zip.Finish();
  EXPECT_EQ(ReadFile(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(ReadZip(Utf8Of(path)).empty());
  // SHA-256 of these 22 bytes, worked out with sha256sum.
  EXPECT_EQ(zip.Sha256Hex(), "8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85");
}

TEST(TZipWriter, EntryCountAbove65535UsesZip64EndRecords) {
  TTempDir dir;
  const fs::path path = dir.path() / "many.zip";
  TZipWriter zip(path);
  zip.AddFolder("media/");
  for (int i = 0; i < 70'000; ++i) zip.AddBytes("media/" + std::to_string(i) + ".txt", "x");
  zip.Finish();
  const std::string bytes = ReadFile(path);
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries()));
  const auto python = RunCommand(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(len(z.infolist()), z.read(\"media/69999.txt\"))' " +
      Quote(Utf8Of(path)));
  EXPECT_EQ(python.output, "70001 b'x'\n");
  const auto sevenZip = RunCommand("7za t " + Quote(Utf8Of(path)));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
  EXPECT_THAT(sevenZip.output, HasSubstr("Files: 70000"));
}

TEST(TZipWriter, StreamedEntryMarkedLargeCarriesZip64FromTheStart) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  TDeflatePool pool(1);
  TZipDeflatedEntry entry(zip, "media/database.sqlite", pool, {}, {.mayExceed4GiB = true});
  entry.Append("SQLite format 3");
  entry.Close();
  zip.Finish();
  EXPECT_TRUE(zip.Entries()[0].hasLocalZip64);
  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries(), {.readData = true}));
  EXPECT_EQ(ReadZip(Utf8Of(path)).at("media/database.sqlite"), "SQLite format 3");
  const auto sevenZip = RunCommand("7za t " + Quote(Utf8Of(path)));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
  const auto unzip = RunCommand("unzip -t " + Quote(Utf8Of(path)));
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
}

TEST(TZipWriter, RefusesNamesThatCouldLeaveTheFolder) {
  struct Case {
    std::string name;
    bool isFolder;
    const char* why;
  };
  const Case cases[] = {
      {"", false, "empty"},
      {"/etc/passwd", false, "absolute"},
      {"media/../../x", false, "\"..\""},
      {"./x", false, "\".\""},
      {"media\\..\\x", false, "backslash"},
      {"C:x", false, "drive letter"},
      {"media//x", false, "empty path component"},
      {"media", true, "must end with"},
      {"media/", false, "must not end with"},
      {std::string("a\0b", 3), false, "NUL"},
      {"\xC3\x28", false, "UTF-8"},
  };
  TTempDir dir;
  TZipWriter zip(dir.path() / "p.zip");
  for (const Case& c : cases) {
    try {
      if (c.isFolder)
        zip.AddFolder(c.name);
      else
        zip.AddBytes(c.name, "x");
      ADD_FAILURE() << "accepted " << c.name;
    } catch (const EZipError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.why)) << c.name;
    }
  }
  // Refusing a name writes nothing: the archive still finishes, empty.
  zip.AddBytes("media/a.jpg", "x");
  EXPECT_THROW(zip.AddBytes("media/a.jpg", "y"), EZipError);
  EXPECT_NO_THROW(zip.Finish());
  EXPECT_EQ(zip.Entries().size(), 1u);
}

TEST(TZipWriter, RefusesAnExistingFile) {
  TTempDir dir;
  testing::WriteFile(dir.path() / "taken.zip", "old");
  try {
    TZipWriter zip(dir.path() / "taken.zip");
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("taken.zip\": File exists"));
  }
  EXPECT_EQ(ReadFile(dir.path() / "taken.zip"), "old");
}

TEST(TZipWriter, FullDiskIsAnErrorThatStays) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  TZipWriter zip(fd, "/dev/full");
  // More than the write buffer, so the write reaches the device at once.
  const std::string random = [] {
    std::string bytes;
    uint32_t state = 1;
    for (int i = 0; i < 3 << 20; ++i)
      bytes.push_back(static_cast<char>((state = state * 1103515245u + 12345u) >> 24));
    return bytes;
  }();
  try {
    zip.AddBytes("media/a.bin", random);
    ADD_FAILURE() << "a write to a full disk succeeded";
  } catch (const EZipError& error) {
    EXPECT_STREQ(error.what(), "cannot write \"/dev/full\": No space left on device");
  }
  try {
    zip.Finish();
    ADD_FAILURE() << "a failed archive finished";
  } catch (const EZipError& error) {
    EXPECT_STREQ(error.what(), "cannot write \"/dev/full\": No space left on device");
  }
  EXPECT_FALSE(zip.isFinished());
}

TEST(TZipWriter, FullDiskDuringAStreamedEntryLeavesNoThread) {
  const int threadsBefore = testing::ThreadCount();
  {
    const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TZipWriter zip(fd, "/dev/full");
    TDeflatePool pool(3);
    try {
      TZipDeflatedEntry entry(zip, "data/export.js", pool, {.blockSize = 64 * 1024});
      const std::string text = JsonLikeText(1 << 20);
      for (int i = 0; i < 64; ++i) entry.Append(text);
      entry.Close();
      ADD_FAILURE() << "a streamed entry on a full disk succeeded";
    } catch (const EZipError& error) {
      EXPECT_THAT(error.what(), HasSubstr("No space left on device"));
    }
    EXPECT_THROW(zip.Finish(), EZipError);
  }
  EXPECT_EQ(testing::ThreadCount(), threadsBefore);
}

// A file size limit makes write fail with EFBIG once SIGXFSZ is ignored. Run in a child so
// the limit binds nothing else; the child reports through its exit code.
TEST(TZipWriter, FileSizeLimitIsAnError) {
  TTempDir dir;
  const fs::path path = dir.path() / "limited.zip";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      TZipWriter zip(path);
      TDeflatePool pool(2);
      TZipDeflatedEntry entry(zip, "data/export.js", pool, {.level = 0, .blockSize = 256 * 1024});
      std::string random;
      uint32_t state = 3;
      for (int i = 0; i < 4 << 20; ++i)
        random.push_back(static_cast<char>((state = state * 1103515245u + 12345u) >> 24));
      entry.Append(random);
      entry.Close();
      zip.Finish();
      _exit(1);
    } catch (const EZipError& error) {
      _exit(std::string(error.what()).find("File too large") != std::string::npos ? 0 : 2);
    } catch (...) {
      _exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: wrong message, 3: wrong exception type";
}

TEST(TZipWriter, AbandonedEntryMakesTheArchiveUnfinishable) {
  TTempDir dir;
  TZipWriter zip(dir.path() / "p.zip");
  TDeflatePool pool(2);
  {
    TZipDeflatedEntry entry(zip, "data/export.js", pool);
    entry.Append("{\"Info\":");
  }
  try {
    zip.Finish();
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("entry \"data/export.js\" was not completed"));
  }
}

TEST(TZipWriter, ProgressCountsBytesOnTheirWayToTheFile) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  std::vector<uint64_t> reports;
  TZipWriter zip(path, {.onProgress = [&](uint64_t written) { reports.push_back(written); }});
  zip.AddBytes("media/a.txt", std::string(3 << 20, 'a'), {}, 0);
  zip.AddCompressed({"media/b.bin", 0, 0, 2 << 20, 2 << 20},
                    [](TByteSink& sink) { sink.Write(std::string(2 << 20, '\0')); });
  zip.Finish();
  ASSERT_FALSE(reports.empty());
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), fs::file_size(path));
}

TEST(TZipWriter, CompressedEntryWithWrongDataLengthFails) {
  TTempDir dir;
  TZipWriter zip(dir.path() / "p.zip");
  EXPECT_THROW(zip.AddCompressed({"media/a.bin", 0, 0, 10, 10},
                                 [](TByteSink& sink) { sink.Write("short"); }),
               EZipError);
  EXPECT_THROW(zip.Finish(), EZipError);
}

}  // namespace
}  // namespace kvr
