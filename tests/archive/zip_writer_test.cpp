#include "archive/zip_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_verify.h"
#include "archive_test_support.h"
#include "support/case_fixture.h"
#include "support/zip_walk.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::JsonLikeText;
using testing::Quote;
using testing::ReadFile;
using testing::ReadZip;
#ifndef _WIN32
using testing::RunCommand;
#endif
using testing::TTempDir;

// Reads the archive as a streaming reader does and expects it to find every entry that was
// written, with the sizes and CRC-32 written.
void ExpectStreamingReadFindsAll(const fs::path& path, const std::vector<TZipEntryInfo>& written,
                                 bool readData = true) {
  const testing::TStreamedRead read = testing::ReadAsStream(path, readData);
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    const testing::TStreamedEntry& entry = read.entries[i];
    EXPECT_EQ(entry.name, written[i].name);
    EXPECT_EQ(entry.size, written[i].size) << entry.name;
    EXPECT_EQ(entry.compressedSize, written[i].compressedSize) << entry.name;
    EXPECT_EQ(entry.crc32, written[i].crc32) << entry.name;
  }
}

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
  for (size_t at = 0; at < text.size(); at += 100'000) exportJs.Write(text.substr(at, 100'000));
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

  EXPECT_EQ(ReadZip(path.string()), expected);
  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries(), {.readData = true}));
  ExpectStreamingReadFindsAll(path, zip.Entries());

#ifndef _WIN32  // 7-Zip, unzip and Python are the POSIX build's tools
  const auto sevenZip = RunCommand("7za t " + Quote(path.string()));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
  EXPECT_THAT(sevenZip.output, HasSubstr("Everything is Ok"));
  const auto unzip = RunCommand("unzip -t " + Quote(path.string()));
  EXPECT_EQ(unzip.exitCode, 0) << unzip.output;
  EXPECT_THAT(unzip.output, HasSubstr("No errors detected"));

  // Python checks every CRC and compares names and sizes with ours.
  const auto python = RunCommand(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist(): print(i.filename, i.file_size, i.compress_type)' " +
      Quote(path.string()));
  EXPECT_EQ(python.exitCode, 0) << python.output;
  EXPECT_THAT(python.output, HasSubstr("data/export.js 3000000 8"));
  EXPECT_THAT(python.output, HasSubstr("media/Grüße.jpg 5004 8"));
  // Random bytes do not shrink, so they are stored.
  EXPECT_THAT(python.output, HasSubstr("media/random.bin 70000 0"));

  // 7-Zip extracts the same files, the name that is not ASCII included.
  const auto extract = RunCommand("7za x -y -o" + Quote(dir.str("x")) + " " + Quote(path.string()));
  ASSERT_EQ(extract.exitCode, 0) << extract.output;
  for (const auto& [name, bytes] : expected) {
    if (name.back() == '/')
      EXPECT_TRUE(fs::is_directory(dir.path() / "x" / name)) << name;
    else
      EXPECT_EQ(ReadFile(dir.path() / "x" / name), bytes) << name;
  }

  // 7-Zip lists the name as UTF-8 (bit 11) and the folders as folders.
  const auto listing = RunCommand("7za l -slt " + Quote(path.string()));
  EXPECT_THAT(listing.output, HasSubstr("Path = media/Grüße.jpg"));
  EXPECT_THAT(listing.output, HasSubstr("Folder = +"));
#endif
}

// As 7-Zip lays out a small archive: version 1.0 for stored files, 2.0 for deflate and
// folders, the CRC-32 and sizes in every local header, no data descriptor, no zip64 field or
// record. A streamed entry keeps the room it had for a zip64 field as a growth hint, which
// 7-Zip's archives lack.
TEST(TZipWriter, SmallArchiveIsLaidOutAs7ZipLaysItOut) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  WriteSamplePackage(path, zip);
  struct TExpected {
    std::string name;
    uint16_t version, flags;
    std::vector<uint16_t> localExtraIds;
  };
  const TExpected expected[] = {
      {"data/", 20, 0, {}},
      {"media/", 20, 0, {}},
      {"data/graph.js", 10, 0, {}},  // too short to shrink: stored
      {"data/export.js", 20, 0, {0xA220}},
      {"media/empty.txt", 10, 0, {}},
      {"media/Grüße.jpg", 20, 0x800, {}},
      {"media/random.bin", 10, 0, {}},
      {"media/empty-stream.txt", 20, 0, {0xA220}},
  };
  const testing::TArchiveLayout layout = testing::LayoutOf(path);
  EXPECT_FALSE(layout.hasZip64EndRecords);
  EXPECT_EQ(layout.endRecordCount, 10u);
  for (const TExpected& e : expected) {
    SCOPED_TRACE(e.name);
    const testing::TEntryLayout& entry = layout.entries.at(e.name);
    EXPECT_EQ(entry.localVersion, e.version);
    EXPECT_EQ(entry.centralVersion, e.version);
    EXPECT_EQ(entry.localFlags, e.flags);
    EXPECT_EQ(entry.centralFlags, e.flags);
    EXPECT_TRUE(entry.hasLocalSizes);
    EXPECT_EQ(entry.localExtraIds, e.localExtraIds);
    EXPECT_TRUE(entry.centralExtraIds.empty());
  }
  // The growth hint: its id and length, signature 0xA028, 12 bytes of padding, all zero.
  const std::string bytes = ReadFile(path);
  const size_t header = zip.Entries()[5].localHeaderOffset;
  ASSERT_EQ(zip.Entries()[5].name, "data/export.js");
  EXPECT_EQ(bytes.substr(header + 30 + 14, 20),
            std::string("\x20\xA2\x10\x00\x28\xA0\x0C\x00", 8) + std::string(12, '\0'));
  // The end record: 10 entries, and nothing after it.
  EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(bytes.substr(bytes.size() - 14, 2), std::string("\x0A\x00", 2));
}

TEST(TZipWriter, Sha256IsTheHashOfTheWholeFile) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  TZipWriter zip(path);
  WriteSamplePackage(path, zip);
  EXPECT_EQ(zip.Sha256Hex().size(), 64u);
  EXPECT_EQ(testing::Sha256sumOf(path), zip.Sha256Hex());
  EXPECT_EQ(zip.BytesWritten(), fs::file_size(path));
}

TEST(TZipWriter, EmptyArchive) {
  TTempDir dir;
  const fs::path path = dir.path() / "empty.zip";
  TZipWriter zip(path);
  zip.Finish();
  EXPECT_EQ(ReadFile(path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  EXPECT_TRUE(ReadZip(path.string()).empty());
  // SHA-256 of these 22 bytes, worked out with sha256sum.
  EXPECT_EQ(zip.Sha256Hex(), "8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85");
}

// 7-Zip writes the zip64 end records from 65,535 entries on (0xFFFF in the plain end record
// could be a real count): made by and needed version 4.5, the counts 0xFFFF in the plain one.
TEST(TZipWriter, EntryCountFrom65535OnUsesZip64EndRecordsAs7ZipDoes) {
  for (const int count : {65'534, 65'535}) {
    SCOPED_TRACE(count);
    TTempDir dir;
    const fs::path path = dir.path() / "many.zip";
    TZipWriter zip(path);
    zip.AddFolder("media/");
    for (int i = 1; i < count; ++i) zip.AddBytes("media/" + std::to_string(i) + ".txt", "x");
    zip.Finish();
    EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries()));
    ExpectStreamingReadFindsAll(path, zip.Entries());
    const testing::TArchiveLayout layout = testing::LayoutOf(path);
    ASSERT_EQ(layout.entries.size(), static_cast<size_t>(count));
    EXPECT_EQ(layout.hasZip64EndRecords, count >= 65'535);
    EXPECT_EQ(layout.endRecordCount, std::min(count, 65'535));
    if (layout.hasZip64EndRecords) {
      EXPECT_EQ(layout.zip64MadeBy, 45);
      EXPECT_EQ(layout.zip64Needed, 45);
    }
    if (!layout.hasZip64EndRecords) continue;
#ifndef _WIN32  // Python and 7-Zip are the POSIX build's tools
    const auto python = RunCommand(
        "python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(len(z.infolist()), z.read(\"media/65534.txt\"))' " +
        Quote(path.string()));
    EXPECT_EQ(python.output, "65535 b'x'\n");
    const auto sevenZip = RunCommand("7za t " + Quote(path.string()));
    EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
    EXPECT_THAT(sevenZip.output, HasSubstr("Files: 65534"));
#endif
  }
}

// An entry past 4 GiB, streamed or with its sizes known, is laid out as 7-Zip lays out such an
// entry (measured on a 4.3 GiB file of zeros, deflated): the local header holds both sizes in
// its zip64 field and 0xFFFFFFFF in their places, version 4.5; the directory record puts only
// the size that needs it into its zip64 field. A streamed entry's growth hint became that field.
TEST(TZipWriter, EntryPast4GiBCarriesZip64FieldsWhere7ZipPutsThem) {
  TTempDir dir;
  const fs::path path = dir.path() / "p.zip";
  uint32_t crc = 0;
  const uint64_t size = (uint64_t{4} << 30) + (uint64_t{1} << 20);
  const std::string deflated = testing::DeflatedZeros(size, crc);
  TZipWriter zip(path);
  zip.AddFolder("data/");
  TByteSink& sink = zip.BeginEntry("data/export.js", zipformat::MethodDeflate);
  for (size_t at = 0; at < deflated.size(); at += 100'000)
    sink.Write(std::string_view(deflated).substr(at, 100'000));
  zip.EndEntry(crc, size);
  zip.AddCompressed({"media/zeros.bin", zipformat::MethodDeflate, crc, size, deflated.size()},
                    [&](TByteSink& data) { data.Write(deflated); });
  zip.AddBytes("media/after.txt", "after");
  zip.Finish();

  EXPECT_NO_THROW(VerifyWrittenZip(path, zip.Entries()));
  ExpectStreamingReadFindsAll(path, zip.Entries(), false);
  const testing::TArchiveLayout layout = testing::LayoutOf(path);
  EXPECT_FALSE(layout.hasZip64EndRecords);
  for (const char* name : {"data/export.js", "media/zeros.bin"}) {
    SCOPED_TRACE(name);
    const testing::TEntryLayout& entry = layout.entries.at(name);
    EXPECT_EQ(entry.localVersion, 45);
    EXPECT_EQ(entry.centralVersion, 45);
    EXPECT_EQ(entry.localExtraIds, std::vector<uint16_t>{1});
    EXPECT_EQ(entry.localZip64, (std::vector<uint64_t>{size, deflated.size()}));
    EXPECT_EQ(entry.centralZip64, std::vector<uint64_t>{size});
    EXPECT_TRUE(entry.hasLocalSizes);
  }
  EXPECT_EQ(layout.entries.at("media/after.txt").localVersion, 10);
  EXPECT_TRUE(layout.entries.at("media/after.txt").localExtraIds.empty());

  EXPECT_EQ(testing::Sha256sumOf(path), zip.Sha256Hex());
#ifndef _WIN32  // Python is the POSIX build's tool
  // Python reads the sizes and the first bytes of each entry through its local header.
  const auto python = RunCommand(
      "python3 -c 'import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist(): print(i.filename, i.file_size, len(z.open(i).read(1000)))' " +
      Quote(path.string()));
  EXPECT_EQ(python.output,
            "data/ 0 0\ndata/export.js 4296015872 1000\n"
            "media/zeros.bin 4296015872 1000\nmedia/after.txt 5 5\n");
#endif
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

TEST(TZipWriter, AbandonedEntryMakesTheArchiveUnfinishable) {
  TTempDir dir;
  TZipWriter zip(dir.path() / "p.zip");
  TDeflatePool pool(2);
  {
    TZipDeflatedEntry entry(zip, "data/export.js", pool);
    entry.Write("{\"Info\":");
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
