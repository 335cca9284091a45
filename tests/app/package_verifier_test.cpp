// Packages exported from a fixture case, checked whole and with each kind of damage.
#include "app/package_verifier.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/export_run.h"
#include "app_fixture.h"
#include "archive/zip_manager.h"
#include "hostile_fixture.h"

namespace kvr {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ReadFile;
using testing::ReadZip;
using ::testing::StartsWith;
using testing::TTempDir;
using testing::WriteFile;

}  // namespace

// gtest calls this PrintTo to show a TPackageFinding in failure messages. It sits in namespace kvr
// rather than in the anonymous one.
void PrintTo(const TPackageFinding& finding, std::ostream* out) {
  *out << "{\"" << finding.entry << "\", \"" << finding.problem << "\"}";
}

namespace {

// Matches a finding whose entry equals entry exactly and whose problem satisfies the matcher; a
// plain string becomes an equality matcher.
auto IsFinding(const std::string& entry, const ::testing::Matcher<std::string>& problem) {
  return AllOf(Field(&TPackageFinding::entry, entry), Field(&TPackageFinding::problem, problem));
}

// Reads a little-endian 16-bit value, the way zip headers store them: bytes 0x34 then 0x12 give
// 0x1234. at + 1 must lie inside bytes.
uint16_t Le16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Where the local header of the entry `name` lies in the archive's bytes.
size_t LocalHeader(const std::string& bytes, const std::string& name) {
  // Scans every local-header signature, resuming one byte past each hit. A signature that merely
  // occurs inside entry data is passed over unless both the name length at offset 26 and the name
  // at offset 30 match.
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
       at = bytes.find("PK\x03\x04", at + 1)) {
    if (Le16(bytes, at + 26) == name.size() && bytes.compare(at + 30, name.size(), name) == 0)
      return at;
  }
  // An unknown name throws, so a test fails outright instead of damaging some other byte.
  throw std::runtime_error("no local header of " + name);
}

// Where the data of the entry `name` begin.
size_t DataOffset(const std::string& bytes, const std::string& name) {
  const size_t at = LocalHeader(bytes, name);
  // The fixed 30-byte header comes first, then the name, then the extra field whose length sits at
  // offset 28. A 14-byte name with a 20-byte extra field puts the data at header + 64.
  return at + 30 + name.size() + Le16(bytes, at + 28);
}

// The compression method of every entry, as libzip reads them.
std::map<std::string, int> Methods(const std::string& path) {
  int error = 0;
  // zip_discard closes the archive without writing. If zip_open fails, the pointer is null, the
  // loop never runs and the map comes back empty.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error),
                                                         &zip_discard);
  std::map<std::string, int> methods;
  for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive.get(), 0); ++i) {
    zip_stat_t info;
    zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &info);
    // Entries that share a name keep only the method of the last one.
    methods[info.name] = info.comp_method;
  }
  return methods;
}

// Writes the archive again with libzip, each entry as `change` gives it (nullopt: left out).
void Rewrite(const std::string& path,
             const std::function<std::optional<std::string>(const std::string& name,
                                                            const std::string& bytes)>& change) {
  std::vector<testing::TZipEntry> entries;
  for (const auto& [name, bytes] : ReadZip(path)) {
    const std::optional<std::string> changed = change(name, bytes);
    if (!changed) continue;
    // Folder names end in '/'. The slash is dropped and the folder kind is passed instead.
    const bool isFolder = name.back() == '/';
    entries.push_back({isFolder ? name.substr(0, name.size() - 1) : name, *changed,
                       isFolder ? testing::TZipEntry::Folder : testing::TZipEntry::File});
  }
  // Every entry has been read before the file at path is written over.
  testing::WriteSpecialZip(path, entries);
}

// The file names of the first media item of an album, in export.js: its photo and its video
// (either may be empty).
std::pair<std::string, std::string> FirstMediaItem(const std::string& exportJs) {
  // Gives the first item of the first album of the first profile that has one, passing over empty
  // albums and profiles; parse throws on text that is not JSON.
  const nlohmann::json root = nlohmann::json::parse(exportJs);
  for (const auto& profile : root.at("Profiles")) {
    for (const auto& album : profile.at("media")) {
      for (const auto& item : album)
        return {item.at("fotofilename").get<std::string>(),
                item.at("videofilename").get<std::string>()};
    }
  }
  throw std::runtime_error("export.js holds no media item");
}

// One realistic case exported both ways, once for all tests.
class PackageVerifier : public ::testing::Test {
 protected:
  // Runs once for the suite. It exports the same case directly and then through the external
  // archiver into one shared folder, so the tests never export again. profiles keeps the count
  // from the last run, the classic one.
  static void SetUpTestSuite() {
    folder = std::make_unique<TTempDir>();
    const testing::TTempEnvironment env(folder->str());
    const std::string source = folder->str("case.SNFN");
    testing::WriteRealCase(source);
    for (const bool classic : {false, true}) {
      TExportOptions options;
      if (classic) options.archiverPath = FindArchiver();
      const TExportResult result = RunExport(
          source, Package(classic), [](const std::string&) {}, options);
      ASSERT_TRUE(result.success) << result.error;
      profiles = result.profiles;
    }
  }
  // Drops the shared folder after the suite's last test.
  static void TearDownTestSuite() { folder.reset(); }
  static std::string Package(bool classic) {
    return folder->str(classic ? "classic.kvrmeridon" : "direct.kvrmeridon");
  }

  // A copy of the directly written package, with its checksum file when `withChecksum`.
  std::string Copy(bool withChecksum) {
    // Each test has its own dir, so copies from different tests never meet. Within one test, each
    // call replaces the previous copy.
    const std::string copy = dir.str("copy.kvrmeridon");
    // Removed first: MinGW-w64's copy_file, asked to overwrite, takes any two files of one drive
    // for the same file (Windows gives it no inode numbers) and refuses.
    fs::remove(Utf8Path(copy));
    fs::copy_file(Utf8Path(Package(false)), Utf8Path(copy));
    // Any checksum file left from an earlier copy goes, so withChecksum false leaves none beside
    // the copy.
    fs::remove(Utf8Path(copy + ".sha256"));
    if (withChecksum)
      WriteFile(copy + ".sha256",
                ReadFile(Package(false) + ".sha256").substr(0, 64) + "  copy.kvrmeridon\n");
    return copy;
  }

  // Inline static members let every test in the suite share the folder and the profile count.
  static inline std::unique_ptr<TTempDir> folder;
  static inline uint64_t profiles = 0;
  TTempDir dir;
};

TEST_F(PackageVerifier, FindsNothingWrongWithAPackageOfEitherWay) {
  for (const bool classic : {false, true}) {
    const TPackageVerdict verdict = VerifyPackage(Package(classic));
    SCOPED_TRACE(classic ? "--archiver" : "direct");
    EXPECT_THAT(verdict.findings, IsEmpty());
    EXPECT_TRUE(verdict.isSound());
    EXPECT_EQ(verdict.checksumFile, TChecksumFileState::Matches);
    EXPECT_EQ(verdict.sha256, testing::Sha256sumOf(Package(classic)));
    EXPECT_EQ(verdict.entries, ReadZip(Package(classic)).size());
    EXPECT_EQ(verdict.profiles, profiles);
    EXPECT_GT(verdict.namedFiles, 0u);
  }
  // Without its checksum file it is as sound; the closing line says what was compared.
  const TPackageVerdict alone = VerifyPackage(Copy(false));
  EXPECT_TRUE(alone.isSound());
  EXPECT_EQ(alone.checksumFile, TChecksumFileState::Absent);
  EXPECT_THAT(alone.notes,
              Contains("No checksum file lies beside the package (copy.kvrmeridon.sha256)."));
  EXPECT_THAT(VerdictLine(alone),
              AllOf(StartsWith("OK: \"" + dir.str("copy.kvrmeridon") + "\" is sound: "),
                    HasSubstr("no checksum file to compare its SHA-256 with")));
}

TEST_F(PackageVerifier, FindsEachKindOfDamage) {
  // Picks a stored file under media/, the last by name since the map is sorted. It also requires
  // export.js to be deflated, so the two byte-flip cases cover both methods.
  const std::map<std::string, int> methods = Methods(Package(false));
  std::string stored;
  for (const auto& [name, method] : methods) {
    if (method == ZIP_CM_STORE && name.rfind("media/", 0) == 0 && name.back() != '/') stored = name;
  }
  ASSERT_FALSE(stored.empty());
  ASSERT_EQ(methods.at("data/export.js"), ZIP_CM_DEFLATE);
  const std::pair<std::string, std::string> item =
      FirstMediaItem(ReadZip(Package(false)).at("data/export.js"));
  const std::string photo = item.first;
  const std::string video = item.second;
  ASSERT_FALSE(photo.empty() && video.empty());
  // Returns a damage step that flips bit 0x20 of the byte at offset at within the named entry's
  // data. For export.js, offset 1000 needs more than 1000 bytes of compressed data.
  const auto flipAt = [](const std::string& name, size_t at) {
    return [=](const std::string& path) {
      std::string bytes = ReadFile(path);
      bytes[DataOffset(bytes, name) + at] ^= 0x20;
      WriteFile(path, bytes);
    };
  };
  struct Case {
    std::string what;
    std::function<void(const std::string& path)> damage;
    std::string entry;
    ::testing::Matcher<std::string> problem;
  };
  // An empty entry marks a finding about the package file itself rather than about one of its
  // entries.
  const Case cases[] = {
      {"a flipped byte in a deflated entry", flipAt("data/export.js", 1000), "data/export.js",
       AnyOf(StartsWith("its data "), StartsWith("its deflate data "))},
      {"a flipped byte in a stored entry", flipAt(stored, 10), stored,
       StartsWith("its data have the CRC-32 ")},
      {"a cut-off file",
       [](const std::string& path) { fs::resize_file(path, fs::file_size(path) - 1000); }, "",
       "it has no end of central directory record: the file is cut short or no zip archive"},
      {"export.js that is no JSON",
       [](const std::string& path) {
         // Only the first half of export.js is kept, which cannot be a complete JSON value.
         Rewrite(path, [](const std::string& name, const std::string& bytes) {
           return name == "data/export.js" ? bytes.substr(0, bytes.size() / 2) : bytes;
         });
       },
       "data/export.js", StartsWith("is not JSON: ")},
      {"export.js of another shape",
       [](const std::string& path) {
         // Valid JSON, but Profiles is an object where an array is required.
         Rewrite(path, [](const std::string& name, const std::string& bytes) {
           return name == "data/export.js" ? R"({"Info":{},"Profiles":{},"Connections":[]})"
                                           : bytes;
         });
       },
       "data/export.js", "Profiles is an object, not an array"},
      {"a damaged graph.js",
       [](const std::string& path) {
         Rewrite(path, [](const std::string& name, std::string bytes) {
           // Replaces exactly the 9 characters of the first "var edges", so the script keeps its
           // length and only the name differs.
           if (name == "data/graph.js") bytes.replace(bytes.find("var edges"), 9, "var edgez");
           return bytes;
         });
       },
       "data/graph.js",
       StartsWith("is not of the graph script's form: expected \";\", a line break and \"var "
                  "edges = \" at byte ")},
      {"the files of a media item left out",
       [&](const std::string& path) {
         Rewrite(path, [&](const std::string& name, const std::string& bytes) {
           // Both files of the item are left out, so neither can satisfy the reference.
           const bool isItemFile = name == "media/" + photo || name == "media/" + video;
           return isItemFile ? std::nullopt : std::optional<std::string>(bytes);
         });
       },
       "data/export.js",
       AllOf(HasSubstr("names \"media/" + (photo.empty() ? video : photo) + "\""),
             HasSubstr("which the package does not hold"))},
  };
  // Every case damages a fresh copy, so no damage carries over into the next case.
  for (const Case& c : cases) {
    const std::string path = Copy(false);
    c.damage(path);
    const TPackageVerdict verdict = VerifyPackage(path);
    EXPECT_FALSE(verdict.isSound()) << c.what;
    EXPECT_THAT(verdict.findings, Contains(IsFinding(c.entry, c.problem))) << c.what;
    // The damage is all that is found (a file named twice is missing twice).
    for (const TPackageFinding& finding : verdict.findings)
      EXPECT_EQ(finding.entry, c.entry) << c.what << ": " << finding.problem;
  }
}

TEST_F(PackageVerifier, FindsAChecksumFileThatDoesNotMatch) {
  const std::string path = Copy(true);
  EXPECT_TRUE(VerifyPackage(path).isSound());
  // The modification time of an entry's local header: the zip stays sound, its hash does not.
  std::string bytes = ReadFile(path);
  // XOR with 1 changes only the field's lowest bit, leaving the header well formed.
  bytes[LocalHeader(bytes, "data/export.js") + 10] ^= 1;
  WriteFile(path, bytes);
  const TPackageVerdict verdict = VerifyPackage(path);
  EXPECT_EQ(verdict.checksumFile, TChecksumFileState::Differs);
  // ElementsAre: the mismatch must be the only finding, raised on the .sha256 file with both
  // hashes given in full.
  EXPECT_THAT(verdict.findings,
              ElementsAre(IsFinding(path + ".sha256",
                                    "it gives the SHA-256 " +
                                        ReadFile(Package(false) + ".sha256").substr(0, 64) +
                                        ", but the package's is " + testing::Sha256sumOf(path))));
  // A checksum file of another file, one that is no checksum file, and one that is no file.
  WriteFile(path + ".sha256", std::string(64, 'a') + "  other.kvrmeridon\n");
  // A well-formed line that names some other file is reported by that name.
  EXPECT_THAT(
      VerifyPackage(path).findings,
      Contains(IsFinding(path + ".sha256",
                         "it names \"other.kvrmeridon\", not the package \"copy.kvrmeridon\"")));
  // A first line not in the hash, two blanks, name form is the only finding.
  WriteFile(path + ".sha256", "not a checksum\n");
  EXPECT_THAT(VerifyPackage(path).findings,
              ElementsAre(IsFinding(path + ".sha256",
                                    "its first line is not \"<SHA-256 in hex>  <file name>\"")));
  fs::remove(path + ".sha256");
#ifdef _WIN32
  // A folder on Windows and a FIFO elsewhere: neither is a regular file. The test expects a
  // finding rather than a read that never returns.
  ASSERT_TRUE(fs::create_directory(Utf8Path(path + ".sha256")));
#else
  ASSERT_EQ(mkfifo((path + ".sha256").c_str(), 0600), 0);
#endif
  EXPECT_THAT(VerifyPackage(path).findings,
              ElementsAre(IsFinding(path + ".sha256", "it is no checksum file")));
}

TEST_F(PackageVerifier, KeepsTheFirstFindingsAndCountsTheRest) {
  std::string names;
  // Builds 1500 names, 0.jpg to 1499.jpg, with a comma before each but the first.
  for (int i = 0; i < 1500; ++i) names += (i ? ",\"" : "\"") + std::to_string(i) + ".jpg\"";
  const std::string path = dir.str("many.kvrmeridon");
  // The package holds only the two scripts, so every html_mediafiles name is missing, which gives
  // exactly 1500 findings.
  testing::WriteSpecialZip(
      path,
      {{"data/export.js",
        R"({"Info":{},"Profiles":[{"chat":[],"postings":[{"pathScreenshot":"postings\\x.jpg",)"
        R"("html_mediafiles":[)" +
            names +
            R"(],"mediafiles":[]}],"media":{},"locations":[],)"
            R"("user_details":[]}],"Connections":[]})"},
       {"data/graph.js",
        "\xEF\xBB\xBFvar nodes = [];\r\nvar edges = [];\r\n"
        "var CalculateCommunities = true; var maxStartEdges = 1;\r\n"}});
  std::vector<std::string> heard;
  TPackageCheckOptions options;
  // onFinding hears only the listed findings: heard stops at MaxListedFindings, just like the
  // list.
  options.onFinding = [&](const TPackageFinding& finding) { heard.push_back(finding.problem); };
  const TPackageVerdict verdict = VerifyPackage(path, options);
  EXPECT_EQ(verdict.findingCount, 1500u);
  EXPECT_EQ(verdict.findings.size(), MaxListedFindings);
  EXPECT_EQ(heard.size(), MaxListedFindings);
  // The list holds 1000 findings, so index 999 is the last one listed, and both the line and the
  // JSON record say 1000 of 1500.
  EXPECT_EQ(verdict.findings[999].problem,
            "Profiles[0].postings[0].html_mediafiles[999] names \"media/999.jpg\", which the "
            "package does not hold");
  EXPECT_EQ(VerdictLine(verdict),
            "DAMAGED: \"" + path + "\": 1500 findings, the first 1000 of them shown");
  const nlohmann::json record = nlohmann::json::parse(VerdictJson(verdict));
  EXPECT_EQ(record.at("status"), "DAMAGED");
  EXPECT_EQ(record.at("findingCount"), 1500);
  EXPECT_EQ(record.at("findings").size(), 1000u);
  EXPECT_EQ(record.at("findings")[0].at("entry"), "data/export.js");
}

TEST(PackageVerdict, LinesShowControlCharactersAndMalformedBytesOfNames) {
  // Control bytes and bytes that are not valid UTF-8 are written as uppercase \xHH escapes, while
  // the valid two-byte sequence after 0xFF is kept as it is.
  EXPECT_EQ(FindingLine("p.kvrmeridon", {"media/a\x1b[2Jb\xff\xc3\xa9.jpg", "its data ..."}),
            "media/a\\x1B[2Jb\\xFF\xc3\xa9.jpg: its data ...");
  // An empty entry stands for the package itself, so the line starts with the package path, with
  // its newline escaped.
  EXPECT_EQ(FindingLine("p\n.kvrmeridon", {"", "it is not a regular file"}),
            "p\\x0A.kvrmeridon: it is not a regular file");
  // A verdict built by hand with no findings. Its line gives each count and the checksum state,
  // and its JSON keeps a fixed key order with empty findings and notes arrays.
  TPackageVerdict verdict;
  verdict.package = "p.kvrmeridon";
  verdict.sha256 = std::string(64, 'a');
  verdict.entries = 7;
  verdict.profiles = 2;
  verdict.namedFiles = 3;
  verdict.checksumFile = TChecksumFileState::Matches;
  EXPECT_EQ(VerdictLine(verdict),
            "OK: \"p.kvrmeridon\" is sound: 7 entries read whole, export.js (2 profiles) and "
            "graph.js of the package's form, the 3 files named by its postings' HTML and media "
            "items present; its SHA-256 matches its checksum file");
  EXPECT_EQ(VerdictJson(verdict),
            R"({"package":"p.kvrmeridon","status":"OK","sha256":")" + std::string(64, 'a') +
                R"(","checksumFile":"matches","entries":7,"profiles":2,"namedFiles":3,)"
                R"("findingCount":0,"findings":[],"notes":[]})");
}

}  // namespace
}  // namespace kvr
