/*
 * Tests ExtractCaseFile against hand-made and hostile archives written by WriteSpecialZip, some
 * with header fields patched afterwards. The fixture gives each test a case path and a working
 * folder two levels below the test folder. Extract runs one unpacking with an optional allowance,
 * collects log lines and warnings, and turns ECaseFileError into its text. The tests cover
 * flattened folder names, path escapes, entry kinds by name and attributes, letter-case
 * duplicates, damaged and lying entries, size and free-space limits, compression methods, and
 * names too long to hold.
 */
#include "app/case_intake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "common/errors.h"
#include "hostile_fixture.h"
#include "platform/utf8_path.h"
#include "support/regex_matchers.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using kvr::testing::MatchesRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::TreeOf;
using testing::TTempDir;
using testing::TZipEntry;
using testing::WriteSpecialZip;

class ExtractCaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "work/deeper");
    state.filename = dir.str("case.SNFN");
    // The working folder carries a trailing slash. Its depth means an escape of one or two levels
    // would still land inside the test folder, where the listings can see it.
    state.tempFolder = dir.str("work/deeper") + "/";
  }
  // Unpacks and returns the failure text; the log lines land in `lines`, warnings in
  // `warnings`.
  std::string Extract(uint64_t maxUnpackedSize = 0) {
    TIntakeOptions options;
    options.maxUnpackedSize = maxUnpackedSize;
    options.warn = [&](const std::string& text) { warnings.push_back(text); };
    try {
      ExtractCaseFile(
          state, [&](const std::string& line) { lines.push_back(line); }, options);
      return {};
    } catch (const ECaseFileError& e) {
      return e.what();
    }
  }
  std::string Work() const { return dir.str("work/deeper"); }

  TTempDir dir;
  TKVRObject state;
  std::vector<std::string> lines;
  std::vector<std::string> warnings;
};

// Sets the unpacked size (and, when given, the method) that both headers of `name` declare.
void Declare(std::string& zip, const std::string& name, uint32_t size, int method = -1) {
  // The uncompressed size sits at offset 22 of the local header and 24 of the central one, and the
  // method at 8 and 10. Both headers are patched so they agree, and only the data contradicts
  // them.
  const testing::TZipHeaders at = testing::HeadersOf(zip, name);
  testing::PutLE32(zip, at.local + 22, size);
  testing::PutLE32(zip, at.central + 24, size);
  if (method >= 0) {
    testing::PutLE16(zip, at.local + 8, static_cast<uint16_t>(method));
    testing::PutLE16(zip, at.central + 10, static_cast<uint16_t>(method));
  }
}

TEST_F(ExtractCaseFileTest, EntriesInFoldersLandFlatUnderTheirBaseName) {
  // Folder parts are dropped, backslashes count as separators, and the folder entry creates
  // nothing; a successful run writes no log line.
  WriteSpecialZip(state.filename, {{"case/", "", TZipEntry::Folder},
                                   {"case/database.sqlite", "db"},
                                   {"case\\sub\\meta.txt", "Twitter"},
                                   {"1.jpg", "one"}});
  EXPECT_THAT(Extract(), IsEmpty());
  EXPECT_THAT(lines, IsEmpty());
  EXPECT_THAT(TreeOf(Work()), ElementsAre("1.jpg", "database.sqlite", "meta.txt"));
  EXPECT_EQ(ReadFile(Work() + "/meta.txt"), "Twitter");
}

TEST_F(ExtractCaseFileTest, HostileNamesStayInsideTheWorkingFolder) {
  // Each name is cut to its last part, so none reaches outside. "x/..", "x/.", the link and the
  // folder entry produce no file.
  WriteSpecialZip(state.filename, {{"../escape.txt", "a"},
                                   {"../../escape2.txt", "b"},
                                   {"/tmp/absolute.txt", "c"},
                                   {"..\\..\\windows.txt", "d"},
                                   {"x/..", "dotdot"},
                                   {"x/.", "dot"},
                                   {"link", "/etc/passwd", TZipEntry::Symlink},
                                   {"dir-entry/", "", TZipEntry::Folder}});
  EXPECT_THAT(Extract(), IsEmpty());
  // Listing the whole test folder shows that nothing was written above work/deeper.
  EXPECT_THAT(TreeOf(dir.str()), ElementsAre("case.SNFN", "work", "work/deeper",
                                             "work/deeper/absolute.txt", "work/deeper/escape.txt",
                                             "work/deeper/escape2.txt", "work/deeper/windows.txt"));
  EXPECT_EQ(ReadFile(Work() + "/absolute.txt"), "c");
}

TEST_F(ExtractCaseFileTest, EntryKindComesFromTheNameAndTheAttributesOfEveryCommonTool) {
  struct Case {
    std::string name;
    uint8_t system;
    uint32_t attributes;
    bool unpacked;
  };
  constexpr uint8_t Unix = ZIP_OPSYS_UNIX;
  constexpr uint8_t Dos = ZIP_OPSYS_DOS;
  constexpr uint8_t Ntfs = ZIP_OPSYS_WINDOWS_NTFS;
  // Each row gives the made-by system, the external attributes and whether a file is expected.
  // Unix file types come from the upper 16 bits, and bit 0x10 of the low byte marks a folder even
  // beside a Unix mode. An unknown system's attributes do not stop the file, and a trailing slash
  // marks a folder whatever the attributes say.
  const Case cases[] = {
      {"python-writestr.txt", Unix, 0600u << 16, true},  // no file-type bits
      {"mode-zero.txt", Unix, 0, true},
      {"info-zip.txt", Unix, (testing::UnixFile | 0644u) << 16 | 0x20, true},
      {"macos.txt", ZIP_OPSYS_OS_X, (testing::UnixFile | 0644u) << 16, true},
      {"windows-archive-bit.txt", Dos, 0x20, true},
      {"windows-read-only.txt", Dos, 0x01, true},
      {"windows-hidden-system.txt", Dos, 0x06, true},
      {"ntfs.txt", Ntfs, 0x20, true},
      {"unknown-system.txt", ZIP_OPSYS_AMIGA, 0xFFFF0000u, true},
      {"unix-folder", Unix, (testing::UnixFolder | 0755u) << 16, false},
      {"dos-folder", Dos, 0x10, false},
      {"ntfs-folder", Ntfs, 0x30, false},
      {"folder-bit-with-unix-mode", Unix, 0600u << 16 | 0x10, false},
      {"symlink", Unix, (testing::UnixLink | 0777u) << 16, false},
      {"char-device", Unix, (testing::UnixCharDevice | 0600u) << 16, false},
      {"block-device", Unix, (testing::UnixBlockDevice | 0600u) << 16, false},
      {"fifo", Unix, (testing::UnixFifo | 0600u) << 16, false},
      {"socket", Unix, (testing::UnixSocket | 0600u) << 16, false},
      {"named-as-folder/", Unix, 0600u << 16, false},
  };
  std::vector<TZipEntry> entries;
  for (const Case& c : cases)
    entries.push_back({"in/" + c.name, "bytes of " + c.name, TZipEntry::File,
                       std::make_pair(c.system, c.attributes)});
  WriteSpecialZip(state.filename, entries);
  EXPECT_THAT(Extract(), IsEmpty());
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(Work() + "/" + c.name), c.unpacked) << c.name;
    if (c.unpacked && fs::exists(Work() + "/" + c.name)) {
      EXPECT_EQ(ReadFile(Work() + "/" + c.name), "bytes of " + c.name);
    }
  }
  // Exactly nine rows expect a file, so no other name may appear.
  EXPECT_EQ(TreeOf(Work()).size(), 9u);
}

TEST_F(ExtractCaseFileTest, ALaterNameReplacesAnEarlierOneIgnoringLetterCase) {
  // The second entry's content wins, but the file keeps the first entry's spelling, Meta.txt.
  WriteSpecialZip(state.filename, {{"a/Meta.txt", "first"}, {"b/META.TXT", "second"}});
  EXPECT_THAT(Extract(), IsEmpty());
  EXPECT_THAT(TreeOf(Work()), ElementsAre("Meta.txt"));
  EXPECT_EQ(ReadFile(Work() + "/Meta.txt"), "second");
  // FindCaseFile looks the name up ignoring letter case and returns the path with the spelling on
  // disk.
  EXPECT_EQ(FindCaseFile(Work(), "meta.txt"), Utf8Of(Utf8Path(Work()) / "Meta.txt"));
}

#ifndef _WIN32
// Symbolic links are made here by any user only on POSIX.
TEST_F(ExtractCaseFileTest, PosixSymlink_NeverWritesThroughALinkInTheWorkingFolder) {
  testing::WriteFile(dir.path() / "outside.txt", "keep");
  // A link already in the working folder under the entry's name must make the write fail, not
  // change the link's target.
  fs::create_symlink(dir.path() / "outside.txt", Work() + "/meta.txt");
  WriteSpecialZip(state.filename, {{"meta.txt", "Twitter"}});
  EXPECT_THAT(Extract(), HasSubstr("cannot write"));
  EXPECT_EQ(ReadFile(dir.path() / "outside.txt"), "keep");
}
#endif

TEST_F(ExtractCaseFileTest, BadCaseFilesLogTheExtractionErrorLine) {
  struct Case {
    std::string name, reason;
    std::function<void(const std::string&)> make;
  };
  // An empty reason matches any text, so those rows check only the common failure prefix.
  const Case cases[] = {
      {"not a zip", "Not a zip archive",
       [](const std::string& path) { testing::WriteFile(path, "just some text"); }},
      {"truncated", "",
       [](const std::string& path) {
         WriteSpecialZip(path, {{"meta.txt", std::string(5000, 'x')}, {"b.jpg", "bbb"}});
         const std::string bytes = ReadFile(path);
         // Keeping half the bytes cuts off the central directory at the end of the archive.
         testing::WriteFile(path, bytes.substr(0, bytes.size() / 2));
       }},
      {"encrypted entry", "entry \"secret.jpg\" is encrypted",
       [](const std::string& path) {
         WriteSpecialZip(path, {{"secret.jpg", "hidden", TZipEntry::Encrypted}});
       }},
      {"missing", "", [](const std::string&) {}},
  };
  for (const Case& c : cases) {
    // The file is removed first so the missing row really has no file, and lines is cleared so
    // each row's log is checked on its own.
    fs::remove(state.filename);
    lines.clear();
    c.make(state.filename);
    const std::string failure = Extract();
    EXPECT_THAT(failure, HasSubstr("cannot unpack case file \"" + state.filename + "\"")) << c.name;
    EXPECT_THAT(failure, HasSubstr(c.reason)) << c.name;
    EXPECT_THAT(lines, ElementsAre("Error in extracting " + state.filename)) << c.name;
    // Nothing of the encrypted entry may reach the working folder.
    EXPECT_FALSE(fs::exists(Work() + "/secret.jpg")) << c.name;
  }
}

TEST_F(ExtractCaseFileTest, DamagedEntryIsReportedAndEarlierFilesStay) {
  WriteSpecialZip(state.filename, {{"first.txt", "fine", TZipEntry::Stored},
                                   {"second.txt", "damaged data", TZipEntry::Stored}});
  // Flip a stored byte of the second entry so its checksum no longer matches.
  std::string bytes = ReadFile(state.filename);
  // Stored keeps the plain text in the archive, so it can be found; turning 'd' into 'D' makes the
  // CRC-32 mismatch.
  const size_t at = bytes.find("damaged data");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'D';
  testing::WriteFile(state.filename, bytes);
  EXPECT_THAT(Extract(), HasSubstr("entry \"second.txt\" is damaged"));
  EXPECT_THAT(lines, ElementsAre("Error in extracting " + state.filename));
  // Extraction stops at the damaged entry without removing the file it already wrote.
  EXPECT_EQ(ReadFile(Work() + "/first.txt"), "fine");
}

// A deflated entry (the case database mostly is one) is inflated and checked against what its
// headers declare, whatever is wrong with it.
TEST_F(ExtractCaseFileTest, DamagedDeflatedEntriesAreReported) {
  const std::string text(200000, 'a');
  struct TCase {
    const char* name;
    std::function<void(std::string& zip, const testing::TZipHeaders& at)> damage;
    const char* reason;
  };
  // Reads a little-endian value of size bytes starting at offset at.
  const auto le = [](const std::string& zip, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(zip[at + i]);
    return value;
  };
  const auto data = [&](const std::string& zip, const testing::TZipHeaders& at) {
    // Entry data starts after the 30-byte local header, the name (its length at 26) and the extra
    // field (its length at 28).
    return at.local + 30 + le(zip, at.local + 26, 2) + le(zip, at.local + 28, 2);
  };
  const std::vector<TCase> cases = {
      {"another CRC-32",
       [](std::string& zip, const testing::TZipHeaders& at) {
         // The CRC-32 sits at offset 14 of the local header and 16 of the central one.
         testing::PutLE32(zip, at.local + 14, 0x12345678);
         testing::PutLE32(zip, at.central + 16, 0x12345678);
       },
       "is damaged: CRC error"},
      {"a larger size",
       [](std::string& zip, const testing::TZipHeaders&) { Declare(zip, "big.bin", 200001); },
       "is damaged"},
      {"invalid deflate data",
       [&](std::string& zip, const testing::TZipHeaders& at) {
         // Leading 0xFF bytes make the first deflate block a final one of the reserved type, which
         // inflating rejects.
         for (size_t i = 0; i < 8; ++i) zip[data(zip, at) + i] = '\xFF';
       },
       "is damaged"},
      {"data cut short",
       [&](std::string& zip, const testing::TZipHeaders& at) {
         // The compressed size at 18 (local) and 20 (central) is halved, so the stream runs out
         // before its end.
         const uint32_t half = le(zip, at.central + 20, 4) / 2;
         testing::PutLE32(zip, at.local + 18, half);
         testing::PutLE32(zip, at.central + 20, half);
       },
       "is damaged"},
  };
  for (const TCase& c : cases) {
    WriteSpecialZip(state.filename, {{"big.bin", text}});
    std::string zip = ReadFile(state.filename);
    c.damage(zip, testing::HeadersOf(zip, "big.bin"));
    testing::WriteFile(state.filename, zip);
    EXPECT_THAT(Extract(), HasSubstr("entry \"big.bin\" " + std::string(c.reason))) << c.name;
  }
  // The same text left intact, next to an empty entry, unpacks whole.
  WriteSpecialZip(state.filename, {{"meta.txt", "Twitter"}, {"big.bin", text}, {"empty", ""}});
  EXPECT_THAT(Extract(), IsEmpty());
  EXPECT_EQ(ReadFile(Work() + "/big.bin"), text);
  EXPECT_EQ(ReadFile(Work() + "/empty"), "");
}

TEST_F(ExtractCaseFileTest, SizeLimitsStopBombsBeforeAnythingIsWritten) {
  // 101 << 20 is 105906176 bytes of zeros.
  const std::string zeros(101u << 20, '\0');  // 101 MiB, deflated about 1030:1
  WriteSpecialZip(state.filename, {{"meta.txt", "Twitter"}, {"media/bomb.bin", zeros}});
  // Under the default allowance the ratio check refuses the entry; the two checks run the
  // extraction twice.
  EXPECT_THAT(Extract(), HasSubstr("entry \"media/bomb.bin\" unpacks to 105906176 bytes from "));
  EXPECT_THAT(Extract(), HasSubstr("more than 1000 times its size: refused as a zip bomb"));
  EXPECT_THAT(TreeOf(Work()), IsEmpty());
  // The whole case counts: 105906176 plus the 7 bytes of meta.txt is 105906183, above 100 << 20 =
  // 104857600.
  EXPECT_THAT(Extract(100u << 20), HasSubstr("the case unpacks to 105906183 bytes, more than the "
                                             "allowed 104857600"));
  // Neither refusal leaves a file, so both checks run before anything is written.
  EXPECT_THAT(TreeOf(Work()), IsEmpty());
  // With 102 << 20 = 106954752 bytes allowed, neither refusal happens and bomb.bin lands without
  // its folder.
  EXPECT_THAT(Extract(102u << 20), IsEmpty());  // a larger allowance lets it through
  EXPECT_EQ(fs::file_size(Work() + "/bomb.bin"), 101u << 20);
}

TEST_F(ExtractCaseFileTest, ACaseLargerThanTheFreeSpaceIsRefused) {
  // 1,100 entries declaring 4 GiB each: more than any disk of a test machine holds.
  std::vector<TZipEntry> entries;
  for (int i = 0; i < 1100; ++i)
    entries.push_back({"f" + std::to_string(i) + ".bin", "x", TZipEntry::Stored});
  WriteSpecialZip(state.filename, entries);
  std::string zip = ReadFile(state.filename);
  // Each entry claims 0xFFFFFFF0 = 4294967280 bytes; 1100 of them add up to 4724464008000.
  for (const TZipEntry& entry : entries) Declare(zip, entry.name, 0xFFFFFFF0u);
  testing::WriteFile(state.filename, zip);
  // UINT64_MAX as the allowance leaves the free-space check as the only one that can refuse.
  EXPECT_THAT(Extract(UINT64_MAX), MatchesRegex(".*the case unpacks to 4724464008000 bytes, but "
                                                "only [0-9]+ bytes are free in .*"));
  EXPECT_THAT(TreeOf(Work()), IsEmpty());
}

TEST_F(ExtractCaseFileTest, AnEntryWritingMoreThanItDeclaresIsStopped) {
  // Both stored and deflated entries are tried, so the declared size is enforced on either reading
  // path.
  for (const TZipEntry::TKind kind : {TZipEntry::Stored, TZipEntry::File}) {
    WriteSpecialZip(state.filename, {{"liar.jpg", std::string(100000, 'a'), kind}});
    std::string zip = ReadFile(state.filename);
    // Declares 10 bytes against the 100000 actually held.
    Declare(zip, "liar.jpg", 10);
    testing::WriteFile(state.filename, zip);
    EXPECT_THAT(Extract(), HasSubstr("entry \"liar.jpg\" holds more than the 10 bytes it declares"))
        << kind;
  }
}

TEST_F(ExtractCaseFileTest, EveryMethodLibzipReadsUnpacksAndOthersNameTheEntry) {
  // bzip2 and deflate entries are read through libzip, and the stored one is read as it is.
  WriteSpecialZip(state.filename,
                  {{"bzip2.txt", "bzip2 bytes", TZipEntry::File, std::nullopt, ZIP_CM_BZIP2},
                   {"deflate.txt", "deflate bytes", TZipEntry::File, std::nullopt, ZIP_CM_DEFLATE},
                   {"stored.txt", "stored bytes", TZipEntry::Stored}});
  EXPECT_THAT(Extract(), IsEmpty());
  EXPECT_EQ(ReadFile(Work() + "/bzip2.txt"), "bzip2 bytes");
  EXPECT_EQ(ReadFile(Work() + "/deflate.txt"), "deflate bytes");
  // LZMA, which this system's libzip does not read: the header says so, the data is stored.
  WriteSpecialZip(state.filename, {{"lzma.jpg", "stored bytes", TZipEntry::Stored}});
  std::string zip = ReadFile(state.filename);
  // 12 is the length of "stored bytes"; only the method field changes, to LZMA.
  Declare(zip, "lzma.jpg", 12, ZIP_CM_LZMA);
  testing::WriteFile(state.filename, zip);
  EXPECT_THAT(Extract(), HasSubstr("entry \"lzma.jpg\" cannot be read: Compression method not "
                                   "supported"));
}

TEST_F(ExtractCaseFileTest, NamesTheFileSystemCannotHoldAreLeftOutWithAWarning) {
  // 252 letters plus ".jpg" make 256 bytes.
  const std::string longName = std::string(252, 'n') + ".jpg";  // 256 bytes
  // 256 characters, 256 UTF-16 units and 508 bytes: too long whatever a file system counts.
  std::string wideName;
  for (int i = 0; i < 252; ++i) wideName += "\xC3\xA9";  // é
  wideName += ".jpg";
  WriteSpecialZip(state.filename, {{"media/" + longName, "long"},
                                   {"media/" + wideName, "long too"},
                                   {"meta.txt", "Twitter"},
                                   {"a/Pic.jpg", "first"},
                                   {"b/PIC.JPG", "second"}});
  EXPECT_THAT(Extract(), IsEmpty());
  // Both long names are left out, and Pic.jpg keeps the first spelling with the second content.
  EXPECT_THAT(TreeOf(Work()), ElementsAre("Pic.jpg", "meta.txt"));
  EXPECT_EQ(ReadFile(Work() + "/Pic.jpg"), "second");
  // The replacement warning comes first, although both long names come before it in the archive.
  EXPECT_THAT(
      warnings,
      ElementsAre(
          "entry \"b/PIC.JPG\" replaces the earlier file of the same name "
          "\"Pic.jpg\"",
          "entry \"media/" + longName + "\" was left out: the file system cannot hold its name",
          "entry \"media/" + wideName + "\" was left out: the file system cannot hold its name"));
  // Warnings reach the warn callback, not the log.
  EXPECT_THAT(lines, IsEmpty());
}

}  // namespace
}  // namespace kvr
