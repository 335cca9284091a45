/*
 * Tests CheckZipArchive, which reads a zip file and reports to a TZipCheckListener: first the
 * directory, then per-entry findings, each entry's content as a TByteSource to pull, and whether
 * each entry read sound. It returns a TZipCheckSummary with the entry count, file size and
 * SHA-256. Most archives are built byte by byte with MakeZip, which can give an entry's sizes and
 * CRC-32 in each TLayout. It also records in TPlaces where each header and each entry's data lie,
 * so a test can change one field at a known offset. TRecorder collects every callback into lists
 * that the tests compare with the expected text.
 */
#include "archive/zip_entry_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <map>

#include "archive/hashed_output.h"
#include "archive/zip_writer.h"
#include "archive_test_support.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::JsonLikeText;
using testing::ReadFile;
using testing::TTempDir;
using testing::WriteFile;

// ---- Archives made byte by byte

void Put(std::string& bytes, size_t at, uint64_t value, int size) {
  // Writes the low size bytes of value little-endian starting at at; for example, 0x0102 with size
  // 2 writes 0x02 then 0x01. The bytes must already exist, since the string is never grown.
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::string Le(uint64_t value, int size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  Put(bytes, 0, value, size);
  return bytes;
}

// Deflates data the way zip stores it, without a zlib header or trailer.
std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits (-15) ask zlib for raw deflate data.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room enough for the whole output, so a single Z_FINISH call must end the
  // stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// How an entry's sizes and CRC-32 are given: in the local header, or after the data in a
// descriptor with or without its signature, with 4- or (zip64) 8-byte sizes.
enum class TLayout { InHeader, Descriptor, UnsignedDescriptor, Zip64Descriptor, Zip64Everywhere };

// One entry to lay out: its name, its uncompressed content, and its method.
struct TRawEntry {
  std::string name;
  std::string data;
  uint16_t method = 8;  // 0 stored, 8 deflated
};

// Where each entry's records lie in the archive made.
struct TPlaces {
  // local and data are file offsets; compressedSize is the stored data's length; central is first
  // relative to the directory and is made a file offset once the directory's place is known.
  size_t local = 0;
  size_t data = 0;
  size_t compressedSize = 0;
  size_t central = 0;
};

// The bytes made, the places of each entry in input order, and the offset of the classic end
// record.
struct TRawZip {
  std::string bytes;
  std::vector<TPlaces> places;
  size_t endRecord = 0;
};

// Lays out every entry's local header, data and optional descriptor, then the central directory,
// then for Zip64Everywhere the zip64 end record and locator, and finally the classic end record.
TRawZip MakeZip(const std::vector<TRawEntry>& entries, TLayout layout = TLayout::InHeader) {
  // Every layout but InHeader writes zero CRC-32 and sizes in the local header and gives them
  // after the data.
  const bool streamed = layout != TLayout::InHeader;
  const bool zip64 = layout == TLayout::Zip64Descriptor || layout == TLayout::Zip64Everywhere;
  TRawZip zip;
  std::string central;
  for (const TRawEntry& entry : entries) {
    // The CRC-32 is always that of the uncompressed content, whichever method stores it.
    const std::string stored = entry.method == 8 ? RawDeflate(entry.data) : entry.data;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                    static_cast<uInt>(entry.data.size())));
    TPlaces places;
    places.local = zip.bytes.size();
    // Flag bit 3 announces that a data descriptor follows the data.
    const uint16_t flags = streamed ? 8 : 0;
    // The zip64 extra field has id 1 and 16 bytes: size and compressed size, both left zero when
    // they follow in the descriptor.
    const std::string localExtra = zip64 ? Le(1, 2) + Le(16, 2) +
                                               Le(streamed ? 0 : entry.data.size(), 8) +
                                               Le(streamed ? 0 : stored.size(), 8)
                                         : "";
    // 0xFFFFFFFF in the 4-byte fields sends readers to the zip64 extra field.
    const uint64_t localSizes = zip64 ? 0xFFFFFFFF : 0;
    // Local header offsets used by the tests: flags 6, method 8, CRC-32 14, compressed size 18,
    // size 22, name length 26, name 30.
    zip.bytes += Le(0x04034b50, 4) + Le(zip64 ? 45 : 20, 2) + Le(flags, 2) + Le(entry.method, 2) +
                 Le(0, 4) + Le(streamed ? 0 : crc, 4) +
                 Le(zip64      ? localSizes
                    : streamed ? 0
                               : stored.size(),
                    4) +
                 Le(zip64      ? localSizes
                    : streamed ? 0
                               : entry.data.size(),
                    4) +
                 Le(entry.name.size(), 2) + Le(localExtra.size(), 2) + entry.name + localExtra;
    places.data = zip.bytes.size();
    places.compressedSize = stored.size();
    zip.bytes += stored;
    // The unsigned descriptor omits the signature; the zip64 layouts write 8-byte sizes.
    if (layout == TLayout::UnsignedDescriptor)
      zip.bytes += Le(crc, 4) + Le(stored.size(), 4) + Le(entry.data.size(), 4);
    else if (layout == TLayout::Descriptor)
      zip.bytes += Le(0x08074b50, 4) + Le(crc, 4) + Le(stored.size(), 4) + Le(entry.data.size(), 4);
    else if (zip64)
      zip.bytes += Le(0x08074b50, 4) + Le(crc, 4) + Le(stored.size(), 8) + Le(entry.data.size(), 8);
    const bool wide = layout == TLayout::Zip64Everywhere;
    // Only Zip64Everywhere moves the directory's sizes and local offset into a 24-byte extra
    // field, in the order size, compressed size, offset.
    const std::string centralExtra = wide ? Le(1, 2) + Le(24, 2) + Le(entry.data.size(), 8) +
                                                Le(stored.size(), 8) + Le(places.local, 8)
                                          : "";
    places.central = central.size();
    // Central record offsets used by the tests: flags 8, CRC-32 16, compressed size 20, size 24,
    // local header offset 42, name 46.
    central += Le(0x02014b50, 4) + Le(0x033F, 2) + Le(zip64 ? 45 : 20, 2) + Le(flags, 2) +
               Le(entry.method, 2) + Le(0, 4) + Le(crc, 4) +
               Le(wide ? 0xFFFFFFFF : stored.size(), 4) +
               Le(wide ? 0xFFFFFFFF : entry.data.size(), 4) + Le(entry.name.size(), 2) +
               Le(centralExtra.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) +
               Le(wide ? 0xFFFFFFFF : places.local, 4) + entry.name + centralExtra;
    zip.places.push_back(places);
  }
  const size_t centralAt = zip.bytes.size();
  // central was measured from the directory's start; adding the directory's offset makes it a file
  // offset.
  for (TPlaces& places : zip.places) places.central += centralAt;
  zip.bytes += central;
  const size_t count = entries.size();
  // The classic end record below then holds 0xFFFF and 0xFFFFFFFF, so its counts and offsets must
  // be read from this record through the locator.
  if (layout == TLayout::Zip64Everywhere) {
    const size_t record = zip.bytes.size();
    zip.bytes += Le(0x06064b50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) +
                 Le(count, 8) + Le(count, 8) + Le(central.size(), 8) + Le(centralAt, 8);
    zip.bytes += Le(0x07064b50, 4) + Le(0, 4) + Le(record, 8) + Le(1, 4);
  }
  zip.endRecord = zip.bytes.size();
  const bool wideEnd = layout == TLayout::Zip64Everywhere;
  // Offsets 8 and 10 of the end record are the two entry counts.
  zip.bytes += Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(wideEnd ? 0xFFFF : count, 2) +
               Le(wideEnd ? 0xFFFF : count, 2) + Le(wideEnd ? 0xFFFFFFFF : central.size(), 4) +
               Le(wideEnd ? 0xFFFFFFFF : centralAt, 4) + Le(0, 2);
  return zip;
}

// ---- What a check tells

class TRecorder : public TZipCheckListener {
 public:
  // How many bytes of each entry to pull; all when not given.
  std::map<std::string, size_t> pullOnly;

  // Keeps the directory's names in the order the check reports them.
  void Directory(const std::vector<TZipEntryRecord>& entries) override {
    for (const TZipEntryRecord& entry : entries) directory.push_back(entry.name);
  }
  // Findings about the whole archive come with an empty entry name, so they read as ": problem".
  void Finding(const std::string& entry, const std::string& problem) override {
    findings.push_back(entry + ": " + problem);
  }
  // Pulls pieces until an empty piece ends the data or the entry's limit in pullOnly is reached;
  // the last piece can overshoot the limit.
  void Content(const TZipEntryRecord& entry, TByteSource& data) override {
    const auto limit = pullOnly.find(entry.name);
    std::string& bytes = contents[entry.name];
    while (limit == pullOnly.end() || bytes.size() < limit->second) {
      const std::string_view piece = data.Pull();
      if (piece.empty()) break;
      // largestPiece lets a test bound the memory a single pull takes.
      largestPiece = std::max(largestPiece, piece.size());
      bytes.append(piece);
    }
  }
  // Damaged entries are marked, so tests can see that reading reached them.
  void EntryRead(const TZipEntryRecord& entry, bool sound) override {
    read.push_back(entry.name + (sound ? "" : " (damaged)"));
  }

  std::vector<std::string> directory;
  std::vector<std::string> findings;
  std::map<std::string, std::string> contents;
  std::vector<std::string> read;
  size_t largestPiece = 0;
};

class ZipEntryCheck : public ::testing::Test {
 protected:
  // Writes the bytes to the fixture's path, runs the check, keeps the summary in the fixture, and
  // returns the recorder.
  TRecorder Check(const std::string& bytes) {
    WriteFile(path, bytes);
    TRecorder recorder;
    summary = CheckZipArchive(path, recorder);
    return recorder;
  }

  TTempDir dir;
  fs::path path = dir.path() / "package.zip";
  TZipCheckSummary summary;
  // A folder, a 200000-byte deflated entry, a stored entry of 3003 bytes, and an empty deflated
  // entry.
  const std::vector<TRawEntry> entries = {{"data/", "", 0},
                                          {"data/export.js", JsonLikeText(200'000), 8},
                                          {"media/a.jpg", std::string(3000, 'x') + "jpg", 0},
                                          {"media/empty.txt", "", 8}};
};

TEST_F(ZipEntryCheck, FindsNothingWrongWithASoundArchiveInEveryLayout) {
  for (const TLayout layout : {TLayout::InHeader, TLayout::Descriptor, TLayout::UnsignedDescriptor,
                               TLayout::Zip64Descriptor, TLayout::Zip64Everywhere}) {
    // The layout's number is traced so a failure shows which layout broke.
    const TRecorder recorder = Check(MakeZip(entries, layout).bytes);
    SCOPED_TRACE(static_cast<int>(layout));
    EXPECT_THAT(recorder.findings, IsEmpty());
    EXPECT_THAT(recorder.directory,
                ElementsAre("data/", "data/export.js", "media/a.jpg", "media/empty.txt"));
    EXPECT_THAT(recorder.read,
                ElementsAre("data/", "data/export.js", "media/a.jpg", "media/empty.txt"));
    EXPECT_EQ(recorder.contents.at("data/export.js"), entries[1].data);
    EXPECT_EQ(recorder.contents.at("media/a.jpg"), entries[2].data);
    EXPECT_EQ(recorder.contents.count("data/"), 0u) << "a folder has no content to read";
    EXPECT_EQ(summary.entries, 4u);
    // The summary covers the file exactly as written: its size on disk and its hash.
    EXPECT_EQ(summary.fileSize, fs::file_size(path));
    EXPECT_EQ(summary.sha256, Sha256OfFile(path));
  }
}

// Archives from the project's writer and from libzip, which need not match MakeZip's layouts, must
// also pass without findings.
TEST_F(ZipEntryCheck, FindsNothingWrongWithArchivesOfTheProjectsWriterAndOfLibzip) {
  {
    TZipWriter zip(path);
    zip.AddFolder("data/");
    zip.AddBytes("data/graph.js", "var nodes = [];", {}, 0);
    zip.AddBytes("media/a.jpg", std::string(5000, 'a'), {}, 0);
    zip.Finish();
  }
  TRecorder recorder;
  CheckZipArchive(path, recorder);
  EXPECT_THAT(recorder.findings, IsEmpty());
  EXPECT_EQ(recorder.contents.at("data/graph.js"), "var nodes = [];");
  testing::WriteSourceZip(
      path, {{"media/", ""}, {"media/a.txt", JsonLikeText(50'000)}, {"media/b.bin", "stored", 0}});
  TRecorder second;
  CheckZipArchive(path, second);
  EXPECT_THAT(second.findings, IsEmpty());
  EXPECT_EQ(second.contents.at("media/a.txt"), JsonLikeText(50'000));
}

TEST_F(ZipEntryCheck, FindsEachKindOfDamage) {
  struct Case {
    std::string what;
    std::function<void(TRawZip&)> damage;
    ::testing::Matcher<std::string> finding;
    TLayout layout = TLayout::InHeader;
  };
  // Toggles bit 0x20 of the byte at offset at within an entry's data.
  const auto flip = [](size_t entry, size_t at) {
    return [=](TRawZip& zip) { zip.bytes[zip.places[entry].data + at] ^= 0x20; };
  };
  // Both headers of an entry say the same, so only its data can tell.
  const auto setBoth = [](size_t entry, size_t localAt, size_t centralAt, uint64_t value) {
    return [=](TRawZip& zip) {
      Put(zip.bytes, zip.places[entry].local + localAt, value, 4);
      Put(zip.bytes, zip.places[entry].central + centralAt, value, 4);
    };
  };
  // Entry indices: 0 data/, 1 data/export.js, 2 media/a.jpg, 3 media/empty.txt; header offsets as
  // in MakeZip.
  const Case cases[] = {
      {"a flipped byte in stored data", flip(2, 1000),
       HasSubstr("media/a.jpg: its data have the CRC-32 ")},
      {"a flipped byte in deflated data", flip(1, 5000),
       AnyOf(HasSubstr("data/export.js: its data have the CRC-32 "),
             HasSubstr("data/export.js: its deflate data are damaged"))},
      {"a recorded CRC-32 that is not the data's", setBoth(2, 14, 16, 0x12345678),
       HasSubstr("media/a.jpg: its data have the CRC-32 ")},
      {"a declared size below what the data inflate to", setBoth(1, 22, 24, 1000),
       "data/export.js: its data inflate to more than its declared size of 1000 bytes"},
      {"a declared size above what the data inflate to", setBoth(1, 22, 24, 300'000),
       "data/export.js: its data hold 200000 bytes instead of 300000"},
      {"a stored entry whose two sizes differ", setBoth(2, 22, 24, 10),
       HasSubstr("media/a.jpg: it is stored, but its compressed size 3003 differs from its size "
                 "10")},
      {"a deflate stream cut short",
       [](TRawZip& zip) {
         // Its last bytes become the next entry's: the stream inside its bounds never ends.
         const uint64_t shorter = zip.places[1].compressedSize - 100;
         // The compressed size is cut by 100 in both headers, so the stream is read only up to its
         // new bound.
         Put(zip.bytes, zip.places[1].local + 18, shorter, 4);
         Put(zip.bytes, zip.places[1].central + 20, shorter, 4);
       },
       "data/export.js: its deflate data end before the stream does"},
      {"a data descriptor that does not match",
       [](TRawZip& zip) { zip.bytes[zip.places[2].data + zip.places[2].compressedSize + 4] ^= 1; },
       "media/a.jpg: its data descriptor does not hold its CRC-32 and sizes", TLayout::Descriptor},
      {"a local header naming another entry",
       [](TRawZip& zip) { zip.bytes[zip.places[2].local + 30 + 6] = 'b'; },
       "media/a.jpg: its local header names it \"media/b.jpg\""},
      {"a local header with another method",
       [](TRawZip& zip) { Put(zip.bytes, zip.places[2].local + 8, 8, 2); },
       "media/a.jpg: its local header gives the compression method 8, the central directory 0"},
      {"local sizes that differ from the directory's",
       [](TRawZip& zip) { Put(zip.bytes, zip.places[2].local + 22, 7, 4); },
       "media/a.jpg: its local header gives the sizes 7 and 3003 (compressed), the central "
       "directory 3003 and 3003"},
      {"no local header where the directory points",
       [](TRawZip& zip) { Put(zip.bytes, zip.places[2].central + 42, 5, 4); },
       HasSubstr("media/a.jpg: its local header lies inside the bytes of")},
      {"a directory pointing into an entry's data",
       [](TRawZip& zip) { Put(zip.bytes, zip.places[3].central + 42, zip.places[3].local + 2, 4); },
       HasSubstr("media/empty.txt: there is no local header at offset ")},
      {"data that run into the central directory",
       [](TRawZip& zip) {
         // The last entry claims 5000 bytes, which reach past its data into the central directory.
         Put(zip.bytes, zip.places[3].local + 18, 5000, 4);
         Put(zip.bytes, zip.places[3].central + 20, 5000, 4);
       },
       "media/empty.txt: its 5000 bytes of data run past the entries' part of the file"},
      {"an encrypted entry",
       [](TRawZip& zip) {
         // Bit 0 of the flags marks encryption, set here in both headers.
         zip.bytes[zip.places[2].local + 6] |= 1;
         zip.bytes[zip.places[2].central + 8] |= 1;
       },
       "media/a.jpg: it is encrypted, so its data cannot be checked"},
      {"an end record counting other entries",
       [](TRawZip& zip) {
         Put(zip.bytes, zip.endRecord + 8, 5, 2);
         // Both counts say 5, while the directory holds 4 records.
         Put(zip.bytes, zip.endRecord + 10, 5, 2);
       },
       ": the end record counts 5 entries, the central directory holds 4"},
      {"a damaged central directory record",
       [](TRawZip& zip) { zip.bytes[zip.places[2].central] = 'X'; },
       ": central directory record 2 is damaged"},
      {"a cut-off file", [](TRawZip& zip) { zip.bytes.resize(zip.bytes.size() / 2); },
       ": it has no end of central directory record: the file is cut short or no zip archive"},
  };
  for (const Case& c : cases) {
    TRawZip zip = MakeZip(entries, c.layout);
    c.damage(zip);
    const TRecorder recorder = Check(zip.bytes);
    EXPECT_THAT(recorder.findings, Contains(c.finding)) << c.what;
    // Even when damage is found, the summary's hash must still be computed over the whole file.
    EXPECT_FALSE(summary.sha256.empty()) << c.what << ": the file is still hashed whole";
  }
}

// A small archive that claims to hold much: many directory records on one local entry (each
// would inflate the same data again) and data that inflate past their declared size.
TEST_F(ZipEntryCheck, ReadsNoEntryTwiceAndNoMoreThanDeclared) {
  // 8 MiB of zero bytes deflate to little, so the archive is small but its content is large.
  TRawZip zip = MakeZip({{"a.txt", std::string(8 << 20, '\0'), 8}});
  // Ten more directory records, all pointing at the one entry.
  const size_t centralAt = zip.places[0].central;
  // With one entry, the directory is the single record from its start to the end record.
  const std::string record = zip.bytes.substr(centralAt, zip.endRecord - centralAt);
  std::string directory = record;
  for (int i = 0; i < 10; ++i) {
    std::string copy = record;
    // Renames each copy "b.txt" through "k.txt", so that no name appears twice.
    copy[46] = static_cast<char>('b' + i);  // another name
    directory += copy;
  }
  // The end record is rebuilt: its first 8 bytes kept, then both counts 11, the new directory size
  // and offset, and no comment.
  zip.bytes = zip.bytes.substr(0, centralAt) + directory + zip.bytes.substr(zip.endRecord, 8) +
              Le(11, 2) + Le(11, 2) + Le(directory.size(), 4) + Le(centralAt, 4) + Le(0, 2);
  const TRecorder recorder = Check(zip.bytes);
  // The first record reads the entry; each of the ten copies gets one finding instead of a second
  // inflation.
  EXPECT_EQ(recorder.findings.size(), 10u);
  EXPECT_THAT(recorder.findings,
              Each(HasSubstr("its local header lies inside the bytes of \"a.txt\"")));
  EXPECT_EQ(recorder.contents.at("a.txt").size(), size_t{8} << 20);
  // The content is 8 MiB, but no single piece may be over 1 MiB.
  EXPECT_LE(recorder.largestPiece, size_t{1} << 20) << "memory follows the pieces, not the sizes";
}

TEST_F(ZipEntryCheck, NamesEntriesThatWouldLeaveTheFolderTheyAreUnpackedInto) {
  const TRecorder recorder = Check(MakeZip({{"../evil.sh", "x", 0},
                                            {"/etc/passwd", "x", 0},
                                            {"media/../../x", "x", 0},
                                            {"C:\\x", "x", 0},
                                            {"media/a", "x", 0},
                                            {"media/a", "y", 0}})
                                       .bytes);
  // Names are reported in directory order, and the repeated "media/a" is reported once.
  EXPECT_THAT(recorder.findings,
              ElementsAre("../evil.sh: its name climbs out of its folder (\"..\")",
                          "/etc/passwd: its name is an absolute path",
                          "media/../../x: its name climbs out of its folder (\"..\")",
                          "C:\\x: its name is an absolute path",
                          "media/a: the archive holds more than one entry of this name"));
}

TEST_F(ZipEntryCheck, ReadsTheRestOfAnEntryThatItsListenerLeft) {
  TRawZip zip = MakeZip(entries);
  // A byte 10 bytes before the end of the deflated data is damaged, beyond what the listener
  // pulls.
  zip.bytes[zip.places[1].data + zip.places[1].compressedSize - 10] ^= 0x20;
  WriteFile(path, zip.bytes);
  TRecorder recorder;
  // The listener stops after a single byte, so the check must read the rest itself to find the
  // damage.
  recorder.pullOnly["data/export.js"] = 1;
  CheckZipArchive(path, recorder);
  EXPECT_THAT(recorder.findings, Contains(HasSubstr("data/export.js: its")));
  EXPECT_THAT(recorder.read, Contains("data/export.js (damaged)"));
}

TEST_F(ZipEntryCheck, ReadsOtherMethodsThroughLibzip) {
  // The second argument 0 asks whether libzip can decompress bzip2.
  if (!zip_compression_method_supported(ZIP_CM_BZIP2, 0)) GTEST_SKIP() << "libzip lacks bzip2";
  const std::string text = JsonLikeText(100'000);
  testing::WriteSourceZip(path, {{"media/a.txt", text, ZIP_CM_BZIP2}});
  TRecorder recorder;
  CheckZipArchive(path, recorder);
  EXPECT_THAT(recorder.findings, IsEmpty());
  EXPECT_EQ(recorder.contents.at("media/a.txt"), text);
  std::string bytes = ReadFile(path);
  // 11 is the length of "media/a.txt", so the offset falls 500 bytes into the entry's data when
  // its local header has no extra field.
  bytes[30 + 11 + 500] ^= 0x20;  // inside the compressed data
  const TRecorder damaged = Check(bytes);
  // Exactly one finding is expected, about the entry's data.
  EXPECT_THAT(damaged.findings, ElementsAre(HasSubstr("media/a.txt: its data")));
}

TEST_F(ZipEntryCheck, TellsOfAFileItCannotRead) {
  TRecorder missing;
  CheckZipArchive(dir.path() / "missing.zip", missing);
  // A file that cannot be opened gives one archive-wide finding, with the system's error text.
  EXPECT_THAT(missing.findings, ElementsAre(": cannot open it: No such file or directory"));
  TRecorder folder;
  CheckZipArchive(dir.path(), folder);
  // A folder is refused before any attempt to read it as a zip.
  EXPECT_THAT(folder.findings, ElementsAre(": it is not a regular file"));
}

}  // namespace
}  // namespace kvr
