/*
 * Tests copying zip entries from a case archive opened as TSourceZip into a package written by
 * TZipWriter. Entries are copied one at a time with CopyZipEntry, or in one pass with
 * CopyEntriesInFileOrder, which also returns the SHA-256 of the whole case file. Each test builds
 * a case in a temporary folder with the testing helpers or libzip, sometimes flips chosen bytes of
 * it, and then copies. It then reads the package back and compares content, compressed bytes and
 * methods, or it catches the thrown EZipError, EZipEntryDamaged or ECancelled and checks its
 * message. Every copy gets a TDeflatePool, and Finish must come after the last copy.
 */
#include "archive/source_zip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

#include "archive/deflate_pool.h"
#include "archive/parallel_deflate.h"
#include "archive/zip_error.h"
#include "archive/zip_verify.h"
#include "archive/zip_writer.h"
#include "archive_test_support.h"
#include "common/errors.h"
#include "platform/utf8_path.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::JsonLikeText;
#ifndef _WIN32
using testing::Quote;
using testing::RunCommand;
#endif
using testing::StoredBytes;
using testing::TTempDir;

// One row of the method table: the entry's name in the case, the method it is written with there,
// and the method the package is expected to give it.
struct TCopyCase {
  std::string name;
  int32_t sourceMethod;
  int32_t packageMethod;
  bool keepsBytes;  // the package holds the case's compressed bytes unchanged
};

TEST(CopyZipEntry, StoredAndDeflatedKeepTheirBytesOtherMethodsAreDeflatedAnew) {
  // The bzip2 rows can only be written if libzip can compress bzip2 (second argument 1), so the
  // test stops here rather than failing later inside WriteSourceZip.
  ASSERT_TRUE(zip_compression_method_supported(ZIP_CM_BZIP2, 1));
  // Stored and deflated rows must keep their compressed bytes, while bzip2 rows must come out
  // deflated; the two empty rows run each of these paths with zero bytes of data.
  const TCopyCase cases[] = {
      {"stored.jpg", ZIP_CM_STORE, ZIP_CM_STORE, true},
      {"deflated.txt", ZIP_CM_DEFLATE, ZIP_CM_DEFLATE, true},
      {"bzip2.txt", ZIP_CM_BZIP2, ZIP_CM_DEFLATE, false},
      {"empty.txt", ZIP_CM_STORE, ZIP_CM_STORE, true},
      {"empty-bzip2.txt", ZIP_CM_BZIP2, ZIP_CM_DEFLATE, false},
  };
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  // A folder entry comes first, so index 0 is a directory and the loop below must copy it too.
  std::vector<testing::TSourceFixtureEntry> entries = {{"sub/", "", 0}};
  // Names beginning with "empty" get no content; every other entry gets 300000 bytes of text, so
  // its compressed bytes are worth comparing.
  for (const TCopyCase& c : cases)
    entries.push_back(
        {c.name, c.name.find("empty") == 0 ? "" : JsonLikeText(300'000), c.sourceMethod});
  testing::WriteSourceZip(casePath, entries);

  const fs::path packagePath = dir.path() / "package.zip";
  TSourceZip source(casePath);
  // Five cases plus the folder make six entries, and indices run in the same order as the vector.
  ASSERT_EQ(source.Count(), entries.size());
  TDeflatePool pool(2);
  TZipWriter zip(packagePath);
  zip.AddFolder("media/");
  // Each entry keeps its name under "media/", so the folder arrives as "media/sub/".
  for (uint64_t i = 0; i < source.Count(); ++i)
    CopyZipEntry(source, i, zip, "media/" + source.Entry(i).name, pool, {});
  zip.Finish();

  // The writer's own entry list is checked against the written file, with readData set.
  EXPECT_NO_THROW(VerifyWrittenZip(packagePath, zip.Entries(), {.readData = true}));
  const auto read = testing::ReadZip(Utf8Of(packagePath));
  EXPECT_EQ(read.at("media/sub/"), "");
  for (const TCopyCase& c : cases) {
    const std::string packaged = "media/" + c.name;
    // Every row, whether kept or recompressed, must read back to the same content as the case
    // entry.
    EXPECT_EQ(read.at(packaged), testing::ReadZip(Utf8Of(casePath)).at(c.name)) << c.name;
    // The bzip2 rows must show the deflate method here, and the others the method they had.
    EXPECT_EQ(testing::EntryMethod(packagePath, packaged), c.packageMethod) << c.name;
    if (c.keepsBytes) {
      // Only the rows that keep their bytes must have identical raw compressed data in both
      // archives.
      EXPECT_EQ(StoredBytes(packagePath, packaged), StoredBytes(casePath, c.name)) << c.name;
    }
  }
#ifndef _WIN32  // 7-Zip is the POSIX build's tool
  // 7-Zip's test command reads the package independently of libzip, and a nonzero exit code prints
  // its output.
  const auto sevenZip = RunCommand("7za t " + Quote(Utf8Of(packagePath)));
  EXPECT_EQ(sevenZip.exitCode, 0) << sevenZip.output;
#endif
}

TEST(CopyZipEntry, KeepsTheModificationTime) {
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"a.jpg", "abc", ZIP_CM_STORE}});
  int error = 0;
  zip_t* archive = zip_open(Utf8Of(casePath).c_str(), 0, &error);
  ASSERT_NE(archive, nullptr);
  // The DOS time in zip headers counts seconds in steps of two, so an even value can survive the
  // copy exactly.
  ASSERT_EQ(zip_file_set_mtime(archive, 0, 1'000'000'000, 0), 0);  // 2001-09-09, even seconds
  // zip_close writes the changed time into the file, which must happen before TSourceZip opens it.
  ASSERT_EQ(zip_close(archive), 0);

  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  CopyZipEntry(source, 0, zip, "media/a.jpg", pool, {});
  zip.Finish();
  // The package is reopened as a source only to read back the modification time of its single
  // entry.
  TSourceZip package(dir.path() / "p.zip");
  EXPECT_EQ(package.Entry(0).mtime, 1'000'000'000);
}

TEST(CopyZipEntry, RefusesEncryptedEntries) {
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  // The fourth field asks for an encrypted entry, which the isEncrypted check confirms before the
  // copy.
  testing::WriteSourceZip(casePath, {{"secret.jpg", "abc", ZIP_CM_DEFLATE, true}});
  TSourceZip source(casePath);
  EXPECT_TRUE(source.Entry(0).isEncrypted);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  try {
    CopyZipEntry(source, 0, zip, "media/secret.jpg", pool, {});
    // Reached only when the copy did not throw.
    ADD_FAILURE();
  } catch (const EZipError& error) {
    // The message quotes the entry's name and then the case file's path.
    EXPECT_THAT(error.what(), HasSubstr("cannot copy \"secret.jpg\" from \""));
    EXPECT_THAT(error.what(), HasSubstr("the entry is encrypted"));
  }
  EXPECT_NO_THROW(zip.Finish()) << "a refused entry writes nothing";
}

TEST(CopyZipEntry, MethodsLibzipCannotReadAreAClearError) {
  // LZMA, xz and zstd entries, written as they would arrive: compressed bytes with a method.
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  {
    // TZipWriter writes each entry's bytes as already compressed under the given method, so libzip
    // meets these methods only when the copy reads them.
    TZipWriter maker(casePath);
    for (const uint16_t method : {14, 95, 93})
      maker.AddCompressed({"m" + std::to_string(method) + ".bin", method, 0x12345678, 10, 4},
                          [](TByteSink& sink) { sink.Write("abcd"); });
    maker.Finish();
  }
  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  // Each of the three entries must throw on its own, and since none is written, the loop can go on
  // to the next.
  for (uint64_t i = 0; i < source.Count(); ++i) {
    try {
      CopyZipEntry(source, i, zip, "media/x" + std::to_string(i), pool, {});
      ADD_FAILURE() << i;
    } catch (const EZipError& error) {
      EXPECT_THAT(error.what(), HasSubstr("compression method"));
      EXPECT_THAT(error.what(), HasSubstr("cannot be read"));
    }
  }
}

TEST(CopyZipEntry, DamagedStoredEntryIsCaughtWhileCopied) {
  // libzip checks the CRC-32 of stored data even when they are read as they are.
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"a.jpg", JsonLikeText(5000), ZIP_CM_STORE}});
  std::string bytes = testing::ReadFile(casePath);
  // Flipping one bit leaves every size intact, so only the CRC-32 check can notice the change.
  bytes[30 + 5 + 100] ^= 1;  // a byte of the data, after the local header and the name
  testing::WriteFile(casePath, bytes);
  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  try {
    CopyZipEntry(source, 0, zip, "media/a.jpg", pool, {});
    ADD_FAILURE();
  } catch (const EZipError& error) {
    // A CRC failure names the entry and then the case file.
    EXPECT_THAT(error.what(), HasSubstr("entry \"a.jpg\" of \""));
    EXPECT_THAT(error.what(), HasSubstr("CRC error"));
  }
}

TEST(CopyZipEntry, DamagedRecompressedEntryIsDamage) {
  // A bzip2 entry whose CRC-32 does not match its data: libzip's check reaches the copy.
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"a.txt", JsonLikeText(5000), ZIP_CM_BZIP2}});
  std::string bytes = testing::ReadFile(casePath);
  // The CRC-32 of the local header (offset 14) and of the central directory record.
  const size_t central = bytes.find(std::string("PK\x01\x02", 4));
  // There is a single entry, so its local header starts at offset 0 and its CRC-32 is at offset
  // 14.
  bytes[14] ^= 1;
  // The CRC-32 of a central directory record is 16 bytes after its signature; changing both alike
  // keeps the headers in agreement, so only the data check can find it.
  bytes[central + 16] ^= 1;
  testing::WriteFile(casePath, bytes);
  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  try {
    CopyZipEntry(source, 0, zip, "media/a.txt", pool, {});
    ADD_FAILURE();
  } catch (const EZipEntryDamaged& error) {
    // entryProblem holds only the entry's part of the message, without the case file's path.
    EXPECT_EQ(error.entryProblem(), "entry \"a.txt\" is damaged: CRC error");
  }
}

TEST(CopyZipEntry, StopRequestEndsTheCopy) {
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"a.jpg", JsonLikeText(3'000'000), ZIP_CM_STORE}});
  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  std::stop_source stop;
  // Stop is requested before the call, so the copy of the 3000000-byte entry must give up with
  // ECancelled.
  stop.request_stop();
  EXPECT_THROW(CopyZipEntry(source, 0, zip, "media/a.jpg", pool, {}, stop.get_token()), ECancelled);
  // The writer holds an entry it never finished, so Finish must throw instead of closing the
  // archive.
  EXPECT_THROW(zip.Finish(), EZipError) << "the entry was cut short";
}

// A case like the collecting application's: media of every method, a folder, a comment.
fs::path WriteMixedCase(const TTempDir& dir) {
  // The entry indices are, in order: database 0, a.jpg 1, sub/ 2, b.txt 3, c.txt 4, empty.txt 5.
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"database.sqlite", JsonLikeText(400'000, 1), ZIP_CM_DEFLATE},
                                     {"a.jpg", JsonLikeText(300'000, 2), ZIP_CM_STORE},
                                     {"sub/", "", 0},
                                     {"b.txt", JsonLikeText(200'000, 3), ZIP_CM_DEFLATE},
                                     {"c.txt", JsonLikeText(100'000, 4), ZIP_CM_BZIP2},
                                     {"empty.txt", "", ZIP_CM_STORE}});
  int error = 0;
  zip_t* archive = zip_open(Utf8Of(casePath).c_str(), 0, &error);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_NE(archive, nullptr);
  const std::string comment = "a case comment, which the directory search steps over";
  // libzip takes the comment's length as a 16-bit value.
  EXPECT_EQ(
      zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size())),
      0);
  EXPECT_EQ(zip_close(archive), 0);
  return casePath;
}

TEST(CopyEntriesInFileOrder, OnePassHashesTheCaseAndCopiesInFileOrder) {
  TTempDir dir;
  const fs::path casePath = WriteMixedCase(dir);
  TSourceZip source(casePath);
  // Confirms that index 1 is a.jpg, as the requests below assume.
  ASSERT_EQ(source.Entry(1).name, "a.jpg");
  const fs::path packagePath = dir.path() / "p.zip";
  TZipWriter zip(packagePath);
  TDeflatePool pool(2);
  // Asked in another order; a.jpg twice; the database left out.
  const std::string sha256 = CopyEntriesInFileOrder(source,
                                                    {{5, "media/empty.txt"},
                                                     {4, "media/c.txt"},
                                                     {3, "media/b.txt"},
                                                     {1, "media/a.jpg"},
                                                     {2, "media/sub/"},
                                                     {1, "profilepic/a.jpg"}},
                                                    zip, pool, {});
  // The requests ask for index 1 twice and leave index 0 out.
  zip.Finish();

  // The database entry was never copied, yet the hash matches sha256sum of the whole case, so the
  // one pass reads every byte of the file.
  EXPECT_EQ(sha256, testing::Sha256sumOf(casePath));
  std::vector<std::string> order;
  for (const TZipEntryInfo& entry : zip.Entries()) order.push_back(entry.name);
  // Entries come out in the order of their data in the case file, not the order asked for; the two
  // copies of index 1 stay in their request order.
  EXPECT_EQ(order, (std::vector<std::string>{"media/a.jpg", "profilepic/a.jpg", "media/sub/",
                                             "media/b.txt", "media/c.txt", "media/empty.txt"}));
  EXPECT_NO_THROW(VerifyWrittenZip(packagePath, zip.Entries(), {.readData = true}));
  const auto cased = testing::ReadZip(Utf8Of(casePath));
  const auto packaged = testing::ReadZip(Utf8Of(packagePath));
  for (const char* entry : {"a.jpg", "b.txt", "c.txt", "empty.txt"})
    EXPECT_EQ(packaged.at(std::string("media/") + entry), cased.at(entry)) << entry;
  EXPECT_EQ(packaged.at("profilepic/a.jpg"), cased.at("a.jpg"));
  // b.txt was deflated and keeps its bytes, while c.txt was bzip2 and is deflated anew.
  EXPECT_EQ(StoredBytes(packagePath, "media/b.txt"), StoredBytes(casePath, "b.txt"));
  EXPECT_EQ(testing::EntryMethod(packagePath, "media/c.txt"), ZIP_CM_DEFLATE);
}

TEST(CopyEntriesInFileOrder, DamagedStoredDataAreACrcError) {
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  testing::WriteSourceZip(casePath, {{"a.jpg", JsonLikeText(5000), ZIP_CM_STORE}});
  std::string bytes = testing::ReadFile(casePath);
  // The same one-bit flip as the single-entry test, so that the file-order path gives the same CRC
  // error.
  bytes[30 + 5 + 100] ^= 1;
  testing::WriteFile(casePath, bytes);
  TSourceZip source(casePath);
  TDeflatePool pool(1);
  TZipWriter zip(dir.path() / "p.zip");
  try {
    CopyEntriesInFileOrder(source, {{0, "media/a.jpg"}}, zip, pool, {});
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("entry \"a.jpg\" of \""));
    EXPECT_THAT(error.what(), HasSubstr("CRC error"));
  }
}

// libzip opens the case without looking at local headers: the copy reads them itself.
TEST(CopyEntriesInFileOrder, ALocalHeaderThatIsNotTheDirectorysIsRefused) {
  struct Case {
    size_t at;  // the byte of the first local header changed: signature, name, name length
    std::string error;
  };
  // Offset 0 is in the signature, offset 30 is the name's first byte, and offset 27 is the high
  // byte of the name length.
  const Case cases[] = {
      {0, "cannot copy \"a.jpg\" from \"%\": there is no local header at offset 0"},
      {30, "cannot copy \"a.jpg\" from \"%\": its local header names \"A.jpg\""},
      {27, "cannot copy \"a.jpg\" from \"%\": its local header runs into the central directory"},
  };
  for (const Case& c : cases) {
    TTempDir dir;
    const fs::path casePath = dir.path() / "case.SNT";
    testing::WriteSourceZip(casePath, {{"a.jpg", JsonLikeText(5000), ZIP_CM_STORE}});
    std::string bytes = testing::ReadFile(casePath);
    // XOR with 0x20 turns 'a' into 'A' at offset 30; 0xFF at offset 27 makes the name at least
    // 65280 bytes long, far past a 5000-byte entry.
    bytes[c.at] = c.at == 27 ? '\xFF' : static_cast<char>(bytes[c.at] ^ 0x20);
    testing::WriteFile(casePath, bytes);
    TSourceZip source(casePath);
    TDeflatePool pool(1);
    TZipWriter zip(dir.path() / "p.zip");
    std::string expected = c.error;
    // The '%' placeholder is replaced by the case's path, since the messages quote it in full.
    expected.replace(expected.find('%'), 1, casePath.string());
    try {
      CopyEntriesInFileOrder(source, {{0, "media/a.jpg"}}, zip, pool, {});
      ADD_FAILURE() << c.error;
    } catch (const EZipError& error) {
      // expected is a std::string, so the two are compared as text, not as pointers.
      EXPECT_EQ(error.what(), expected);
    }
  }
}

// A deflated entry whose data do not match its CRC-32 is copied with its compressed bytes as
// they are: the copy inflates them on the way, whichever way the entry is copied.
TEST(CopyEntriesInFileOrder, DamagedDeflatedDataAreCaughtWhileCopied) {
  struct TDamage {
    const char* what;
    std::function<void(std::string& bytes)> apply;
    const char* problem;
  };
  const TDamage damages[] = {
      {"CRC-32 changed in both headers",
       [](std::string& bytes) {
         // These are the same CRC-32 offsets as in the bzip2 test: offset 14 of the only local
         // header and 16 past the central directory's signature.
         bytes[14] ^= 1;
         bytes[bytes.find(std::string("PK\x01\x02", 4)) + 16] ^= 1;
       },
       "entry \"b.txt\" is damaged: CRC error"},
      {"data flipped in the middle",
       [](std::string& bytes) {
         // Half the central directory's offset falls inside the 300000-byte entry's compressed
         // data, because its local header is short.
         const size_t middle = bytes.find(std::string("PK\x01\x02", 4)) / 2;
         // Four bytes are changed, which may show as a CRC error or as broken deflate data, so
         // only the "entry \"b.txt\" " prefix is expected.
         for (size_t i = 0; i < 4; ++i) bytes[middle + i] ^= 0x55;
       },
       "entry \"b.txt\" "},
  };
  for (const TDamage& damage : damages) {
    // Each damage is run through both copy paths, since both must inflate the kept bytes to check
    // them.
    for (const bool inFileOrder : {true, false}) {
      SCOPED_TRACE(std::string(damage.what) + (inFileOrder ? ", in file order" : ", alone"));
      TTempDir dir;
      const fs::path casePath = dir.path() / "case.SNT";
      testing::WriteSourceZip(casePath, {{"b.txt", JsonLikeText(300'000), ZIP_CM_DEFLATE}});
      std::string bytes = testing::ReadFile(casePath);
      damage.apply(bytes);
      testing::WriteFile(casePath, bytes);
      TSourceZip source(casePath);
      TDeflatePool pool(2);
      TZipWriter zip(dir.path() / "p.zip");
      try {
        if (inFileOrder)
          CopyEntriesInFileOrder(source, {{0, "media/b.txt"}}, zip, pool, {});
        else
          CopyZipEntry(source, 0, zip, "media/b.txt", pool, {});
        ADD_FAILURE() << "the damage went unnoticed";
      } catch (const EZipEntryDamaged& error) {
        EXPECT_THAT(error.entryProblem(), ::testing::StartsWith(damage.problem));
        // The full message ends the case file's path with a closing quote.
        EXPECT_THAT(error.what(), HasSubstr("case.SNT\""));
      }
    }
  }
}

TEST(CopyEntriesInFileOrder, ReadsAZip64Directory) {
  TTempDir dir;
  const fs::path casePath = dir.path() / "case.SNT";
  {
    TZipWriter maker(casePath);
    // 66000 entries are more than the 16-bit count of the classic end record can hold, so the
    // directory must be read through its zip64 records.
    for (int i = 0; i < 66'000; ++i) maker.AddBytes(std::to_string(i) + ".jpg", std::to_string(i));
    maker.Finish();
  }
  TSourceZip source(casePath);
  std::vector<TEntryCopy> copies;
  // Every thousandth index, from 0 to 65000, gives the 66 copies counted below.
  for (uint64_t i = 0; i < source.Count(); i += 1000)
    copies.push_back({i, "media/" + std::to_string(i)});
  TDeflatePool pool(1);
  const fs::path packagePath = dir.path() / "p.zip";
  TZipWriter zip(packagePath);
  CopyEntriesInFileOrder(source, copies, zip, pool, {});
  zip.Finish();
  EXPECT_EQ(zip.Entries().size(), 66u);
  // The last copy, index 65000, was written as "65000.jpg" with its own number as content.
  EXPECT_EQ(testing::ReadZip(Utf8Of(packagePath)).at("media/65000"), "65000");
}

TEST(TSourceZip, NotAZipIsAnErrorNamingTheFile) {
  TTempDir dir;
  testing::WriteFile(dir.path() / "case.SNT", "not a zip");
  try {
    TSourceZip source(dir.path() / "case.SNT");
    ADD_FAILURE();
  } catch (const EZipError& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot read zip archive \""));
    // libzip's error text follows the quoted path.
    EXPECT_THAT(error.what(), HasSubstr("case.SNT\": Not a zip archive"));
  }
}

}  // namespace
}  // namespace kvr
