// kvr-fuzz-seeds FOLDER: writes the seed inputs of every fuzz target into FOLDER/<target>/,
// made in code so that they follow the formats as the code writes them today.

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "fuzz_support.h"
#include "html_case.h"
#include "records/chatmessage.h"
#include "records/contact_data.h"
#include "records/foto_data.h"
#include "records/posting_data.h"
#include "records/visit_data.h"
#include "tools/case_maker.h"

namespace {

namespace fs = std::filesystem;
using kvr::fuzz::ReadBytes;
using kvr::fuzz::WriteBytes;
using kvr::fuzz::WriteZip;

// Writes seeds[i] as seed-(i+1), so the first seed becomes seed-1.
void WriteSeeds(const fs::path& folder, const std::vector<std::string>& seeds) {
  fs::create_directories(folder);
  for (size_t i = 0; i < seeds.size(); ++i)
    WriteBytes((folder / ("seed-" + std::to_string(i + 1))).string(), seeds[i]);
}

// sqlite3_exec runs every semicolon-separated statement in sql. Its error text is copied before
// sqlite3_free releases it, then thrown as EKVRError.
void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string why = error ? error : "unknown error";
    sqlite3_free(error);
    throw kvr::EKVRError(std::string("seed database: ") + why);
  }
}

// Runs `sql` on the database file `path` (created when missing).
void ExecOn(const std::string& path, const char* sql) {
  // sqlite3_open can hand back a handle even when it fails, so the handle is closed before
  // throwing; closing a null handle is a no-op.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw kvr::EKVRError("cannot open the seed database " + path);
  }
  try {
    Exec(db, sql);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// An old case: only the three tables every case has had, with a few rows.
std::string BaseCaseDatabase(const fs::path& scratch) {
  const std::string path = (scratch / "base.sqlite").string();
  // Starts from no file, because a leftover database from an earlier run would already have these
  // tables and CREATE TABLE would fail.
  fs::remove(path);
  ExecOn(path, R"sql(
    PRAGMA page_size = 512;
    CREATE TABLE RZ_Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT,
      profile_id_name TEXT, name TEXT, url TEXT, profile_type INTEGER, friends_loaded INTEGER,
      friends_have_to_load INTEGER);
    CREATE TABLE RZ_Friendship (id INTEGER PRIMARY KEY AUTOINCREMENT, profile1_id INTEGER,
      profile2_id INTEGER);
    CREATE TABLE RZ_Project (option TEXT, text TEXT);
    INSERT INTO RZ_Profiles VALUES (1, '100', 'anna', 'Anna O''Neil', 'https://x/anna', 0, 1, 0);
    INSERT INTO RZ_Profiles VALUES (2, '200', 'bob', 'Bob "B" </script>', 'https://x/bob', 1, 0, 0);
    INSERT INTO RZ_Friendship VALUES (1, 1, 2);
    INSERT INTO RZ_Project VALUES ('projectname', 'Seed'), ('examiner', 'E'), ('caseno', '1');
  )sql");
  return ReadBytes(path);
}

// A small case made by the case maker, its database on small pages so that the fuzzer's
// inputs stay short.
std::vector<std::string> MadeCase(const fs::path& scratch, std::string* database) {
  kvr::TCaseMakerOptions options;
  options.profiles = 4;
  options.connectionsPerProfile = 1;
  options.postings = 1;
  options.comments = 1;
  options.reactions = 1;
  options.media = 1;
  options.chat = 1;
  options.visits = 1;
  options.mediaBytes = 16;
  const fs::path caseFile = scratch / "made.SNFN";
  kvr::MakeCaseFile(options, caseFile);
  const std::string caseBytes = ReadBytes(caseFile.string());

  // The database entry is taken out of the case file and rebuilt, because on an existing database
  // a new page_size applies only through VACUUM.
  const std::string unpacked = (scratch / "made.sqlite").string();
  fs::remove(unpacked);
  kvr::fuzz::ExtractZipEntry(caseFile.string(), "database.sqlite", unpacked);
  ExecOn(unpacked, "PRAGMA page_size = 512; VACUUM;");
  *database = ReadBytes(unpacked);
  // Only the case file is an intake seed; the repacked database leaves through `database` for the
  // export target.
  return {caseBytes};
}

std::vector<std::string> HandMadeZips(const fs::path& scratch) {
  std::vector<std::string> zips;
  const std::string path = (scratch / "hand.zip").string();
  // Entries are pairs of name and bytes. The lists cover a backslash separator, names climbing out
  // with .., absolute names, a folder entry, two names differing only in case, and a media-style
  // name holding 64 bytes of 0xFF.
  const std::vector<std::vector<std::pair<std::string, std::string>>> cases = {
      {{"case/database.sqlite", "SQLite format 3"}, {"case\\meta.txt", "Twitter\r\n"}},
      {{"../up.txt", "a"},
       {"/abs.txt", "b"},
       {"..\\..\\win.txt", "c"},
       {"x/..", "d"},
       {"folder/", ""},
       {"META.TXT", "x"},
       {"meta.txt", "y"}},
      {{"1000_3395655888.jpg", std::string(64, '\xFF')}},
  };
  // Each list is written once stored and once deflated, giving six archives. Each is read back
  // before the next write reuses the same path.
  for (const auto& entries : cases) {
    for (bool store : {true, false}) {
      WriteZip(path, entries, store);
      zips.push_back(ReadBytes(path));
    }
  }
  zips.push_back(std::string("PK\x05\x06", 4) + std::string(18, '\0'));  // an empty archive
  zips.push_back("not a zip archive");
  return zips;
}

// UserIDNumber is 1000 times n, so SampleUser(1) gets "1000", the same number as HtmlCaseAuthor.
kvr::TSNUserData SampleUser(int n) {
  kvr::TSNUserData user;
  user.DBID = n;
  user.UserName = n == 1 ? "Zo\xC3\xAB \"Q\" O'Neil" : "\xF0\x9F\x98\x80 </script>";
  user.UserID = "user" + std::to_string(n);
  user.UserIDNumber = std::to_string(1000 * n);
  user.UserURL = "https://example.org/" + user.UserID;
  user.User_Hometown = "Linz";
  return user;
}

// The records are linked by number. The comment and reaction both point at posting 9, the same
// comment and reaction are attached to the photo, and the visit carries the whole posting.
std::vector<std::string> RecordSeeds() {
  kvr::TSNCommentData comment;
  comment.user = SampleUser(2);
  comment.Content = "first\nline\t\\";
  comment.Timestamp = 43831.5;
  comment.CommentID = 7;
  comment.PostingID = 9;
  comment.AnswerID = 3;
  kvr::TSNReactionData reaction;
  reaction.user = SampleUser(2);
  reaction.PostingID = 9;
  reaction.ReactionType = kvr::TSNReactionType::SNRTWow;

  kvr::TSNPostingData posting;
  posting.PostingID = 9;
  posting.PostingID_Network = "p9";
  posting.Timestamp = 43831.25;
  posting.Userdata = SampleUser(1);
  // The posting's source is the first HTML sample, whose image address has a file in the HTML case
  // folder.
  posting.Sourcecode = kvr::fuzz::HtmlCaseSamples()[0];
  posting.Text = "text";
  posting.tags = {"a", "b\"c"};
  posting.comments = {comment};
  posting.reactions = {reaction};

  kvr::TSNFotoData foto;
  foto.PhotoID = 5;
  foto.FotoURL = "https://img.example.org/a.jpg";
  foto.Filename = "1000_5.jpg";
  foto.Album = "Album";
  foto.Userdata = SampleUser(1);
  foto.tags = {"t"};
  foto.reactions = {reaction};
  foto.comments = {comment};

  kvr::TSNChatmessage message;
  message.DBID = 4;
  message.UniqueID = 123456789012ull;
  message.SenderUser = SampleUser(1);
  message.Chatgroup = SampleUser(2);
  message.text = "hi \xE2\x80\xA8 there";
  message.timestamp = 43831.75;
  message.imagefile = "img.jpg";

  kvr::TSNVisitData visit;
  visit.DBID = 2;
  visit.visitorProfile = SampleUser(1);
  visit.locationProfile = SampleUser(2);
  visit.connectedPosting = posting;
  visit.visitType = kvr::TSNVisitType::SNVTPosting;
  visit.latitude = 48.3069;
  visit.longitude = -14.2858;
  visit.address = "Hauptplatz 1";
  visit.timestamp = 43831.1;

  kvr::TSNContactData contacts;
  contacts.user = SampleUser(1);
  // contacts is a shared pointer that must be allocated before push_back. stats.Friend is set by
  // hand to match the single contact.
  contacts.contacts = std::make_shared<kvr::TSNContactInfoList>();
  kvr::TSNContactInfo contact;
  contact.User = SampleUser(2);
  contact.FriendshipTypes = {kvr::TFriendshipType::FTFriend, kvr::TFriendshipType::FTQuote};
  contacts.contacts->push_back(contact);
  contacts.stats.Friend = 1;

  return {SampleUser(1).toJSON(), posting.toJSON(),
          comment.toJSON(),       reaction.toJSON(),
          foto.toJSON(),          message.toJSON(),
          visit.toJSON(),         kvr::ToCompactJson(contacts.toJSONObject()),
          posting.tagsToJson(),   "[1,{\"a\":[null,true,-0.5e3]},\"\\ud83d\\ude00\"]"};
}

// The html_text target splits its input at the first zero byte into a pattern and a subject, so
// the two pattern seeds put a NUL between them. The plain samples have none and skip that check.
std::vector<std::string> HtmlSeeds() {
  std::vector<std::string> seeds = kvr::fuzz::HtmlCaseSamples();
  // A pattern, a zero byte, and the text to match it on.
  seeds.push_back(std::string(R"re(<img.*?src="([^"]*?)".*?>)re") + '\0' + R"(<IMG src="a">)");
  // Both a lookahead and a word boundary can match the empty string. The subject also holds a 0xFF
  // byte, which never appears in valid UTF-8.
  seeds.push_back(std::string(R"((?=a)|\b)") + '\0' + "a\xC3\xA9\xFF b");
  return seeds;
}

// Inputs for FuzzedDataProvider: the strings from the front, each ended by "\\" and another
// character; the numbers from the back, `numbers` listing their bytes in the order they are
// taken (the first byte of a number is its most significant).
std::string ProviderInput(const std::vector<std::string>& strings,
                          const std::vector<uint8_t>& numbers) {
  // Each backslash is doubled and each string is closed by a backslash and '|', so a\b becomes
  // a\\b\|.
  std::string seed;
  for (const std::string& text : strings) {
    for (char c : text) {
      if (c == '\\') seed += '\\';
      seed += c;
    }
    seed += "\\|";
  }
  // Bytes go in reverse order. For example, numbers {5, 1} end the seed with 1 then 5, so the
  // first number read from the back is 5.
  for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) seed += static_cast<char>(*it);
  return seed;
}

// The tail is appended as given, not reversed, so its last byte is the first one taken from the
// back.
std::string GraphSeed(const std::vector<std::string>& strings, std::string tail) {
  return ProviderInput(strings, {}) + tail;
}

// A case described entry by entry for the intake target: names, bytes and, per entry, stored
// or not, attributes set or not, the system (0 Unix, 1 DOS) and the attributes.
std::string DescribedCaseSeed() {
  // Names and bytes alternate, giving five entries to match the first number.
  const std::vector<std::string> strings = {"case/../../../escape.txt",
                                            "x",
                                            "link",
                                            "/etc/passwd",
                                            "meta.txt",
                                            "Twitter\n",
                                            "dir/",
                                            "",
                                            "C:\\x\\..\\database.sqlite",
                                            "SQLite format 3"};
  // After the count, each entry takes seven bytes: three flags (stored, attributes set, system)
  // and four attribute bytes, making 36 bytes in all.
  const std::vector<uint8_t> numbers = {
      5,                                // entries
      1, 1, 0, 0x81, 0xA4, 0x00, 0x00,  // a regular file, mode 0644
      1, 1, 0, 0xA1, 0xFF, 0x00, 0x00,  // a symbolic link
      0, 1, 0, 0x01, 0x80, 0x00, 0x00,  // mode 0600 without a file type
      1, 1, 1, 0x00, 0x00, 0x00, 0x10,  // a DOS folder
      0, 0, 0, 0x00, 0x00, 0x00, 0x00,  // no attributes set
  };
  return ProviderInput(strings, numbers);
}

std::vector<std::string> GraphSeeds() {
  const std::string counts = std::string(40, '\x81') + "\x02\x02";  // two nodes, two edges
  return {
      GraphSeed({"/tmp/case", "Zo\xC3\xAB O'Neil", "zoe", "1000", "\"q\" </script>", "b\\c",
                 "\xE2\x80\xA8\r\n"},
                counts),
      GraphSeed({"C:\\Temp\\case", "\xF0\x9F\x98\x80", "a'b", "\xFF\xC3"}, counts),
  };
}

// JSON texts after the byte that picks the reader's piece size.
std::vector<std::string> JsonSeeds() {
  // The first byte sets the piece size as 1 + byte % 16, so 0x03 reads in pieces of 4, 0x00 in
  // pieces of 1 and 0x07 in pieces of 8.
  return {
      std::string("\x03") +
          R"({"Info":{"caseno":"AZ 1\/23"},"Profiles":[{"id":"1","username":"J\u00FCrgen )"
          R"(\uD83D\uDE00","chat":[],"media":{"":[]}}],"Connections":[{"n":-1.5e+3,"t":true,)"
          R"("f":false,"z":null}]})",
      std::string(1, '\0') +
          "[{\"from\": 1,\"to\": 2},\r\n{\"title\": \"<br>\\\"\\b\\f\\n\\r\\t\"}]",
      std::string("\x07") + "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
  };
}

// Small packages of the form the exporter writes, stored and deflated.
std::vector<std::string> PackageSeeds(const fs::path& scratch) {
  // graph.js follows the layout ReadGraphScript accepts: a byte-order mark, one node line, one
  // edge line and the settings line, each ended by CR LF. export.js also names v.mp4, which has no
  // entry.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"data/export.js",
       R"({"Info":{},"Profiles":[{"chat":[{"imagefileLocal":"a.jpg","videofileLocal":"",)"
       R"("mediafiles":["a.jpg"]}],"postings":[{"pathScreenshot":"postings\\p.jpg",)"
       R"("html_mediafiles":["a.jpg"],"mediafiles":[{"fotofilename":"a.jpg","videofilename":""}]}],)"
       R"("media":{"Album":[{"fotofilename":"a.jpg","videofilename":"v.mp4"}]},"locations":[],)"
       R"("user_details":[]}],"Connections":[]})"},
      {"data/graph.js",
       "\xEF\xBB\xBFvar nodes = [{\"id\": 1}];\r\nvar edges = [{\"from\": 1,\"to\": 1}];\r\n"
       "var CalculateCommunities = true; var maxStartEdges = 1;\r\n"},
      {"media/a.jpg", std::string(300, 'a')},
      {"postings/p.jpg", "screenshot"},
  };
  std::vector<std::string> seeds;
  // One archive is stored and one deflated, and the file is re-read after each write since both
  // use the same path.
  for (const bool store : {true, false}) {
    const std::string path = (scratch / "package.zip").string();
    WriteZip(path, entries, store);
    seeds.push_back(ReadBytes(path));
  }
  return seeds;
}

}  // namespace

// Exit status is 2 for a wrong argument count, 1 for any exception while writing, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvr-fuzz-seeds FOLDER\n");
    return 2;
  }
  try {
    const fs::path out = argv[1];
    // Intermediate files go to a scratch folder, which is removed at the end through the
    // error_code overload so that a failed removal does not throw.
    const fs::path scratch = kvr::fuzz::ScratchFolder("seeds");
    std::string madeDatabase;
    // The made case file comes first among the intake seeds, followed by the hand-made archives
    // and the described case.
    std::vector<std::string> intake = MadeCase(scratch, &madeDatabase);
    for (std::string& zip : HandMadeZips(scratch)) intake.push_back(std::move(zip));
    intake.push_back(DescribedCaseSeed());
    WriteSeeds(out / "case_intake", intake);
    // The export target gets the repacked made-case database and the three-table base database.
    WriteSeeds(out / "case_export", {madeDatabase, BaseCaseDatabase(scratch)});
    WriteSeeds(out / "record_json", RecordSeeds());
    WriteSeeds(out / "html_text", HtmlSeeds());
    WriteSeeds(out / "graph_text", GraphSeeds());
    WriteSeeds(out / "json_reader", JsonSeeds());
    WriteSeeds(out / "package_check", PackageSeeds(scratch));
    std::error_code ec;
    fs::remove_all(scratch, ec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvr-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
