/*
 * Checks the case maker end to end. MakeCaseFile writes a zip holding meta.txt, database.sqlite
 * and media files, and returns the counts it wrote. The fixture's Open unpacks the database with
 * libzip, opens it with TDatenbank and runs the schema update. The tests then compare table sizes,
 * media names, byte-for-byte reproducibility and the command-line tool against the options given.
 * Open must run before any query on db.
 */
#include "tools/case_maker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <map>
#include <string>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/text_helpers.h"
#include "support/case_fixture.h"
#include "support/program_run.h"

namespace kvr {
namespace {

using ::testing::Contains;
using ::testing::Key;

// Loads every entry into a map from name to bytes, sizing each buffer from zip_stat_index.
// Directory entries and duplicate names collapse by key, as the map allows.
std::map<std::string, std::string> ReadZip(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) throw std::runtime_error("cannot open zip " + path);
  std::map<std::string, std::string> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    std::string bytes(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    entries[stat.name] = std::move(bytes);
  }
  zip_close(archive);
  return entries;
}

class CaseMaker : public ::testing::Test {
 protected:
  // Small counts keep the file quick to build. The expected row counts below are products of these
  // numbers, such as 6 profiles × 2 postings = 12.
  static TCaseMakerOptions SmallCase() {
    TCaseMakerOptions options;
    options.network = "Twitter";
    options.profiles = 6;
    options.connectionsPerProfile = 2;
    options.postings = 2;
    options.comments = 3;
    options.reactions = 2;
    options.media = 2;
    options.chat = 3;
    options.visits = 2;
    options.mediaBytes = 100;
    options.seed = 7;
    return options;
  }
  // Unpacks the case and opens its database as the export does.
  std::map<std::string, std::string> Open(const std::string& caseFile) {
    // Open writes the database into the test directory before opening it. The database must exist
    // as a plain file, since it cannot be read from inside the zip.
    auto entries = ReadZip(caseFile);
    testing::WriteFile(dir.path() / "database.sqlite", entries.at("database.sqlite"));
    db.OpenExisting(dir.str("database.sqlite"));
    // This flag starts as true, so the later check that it is false passes only when DBUpdate
    // itself reports no upgrade.
    upgraded = db.DBUpdate();
    return entries;
  }

  testing::TTempDir dir;
  TDatenbank db;
  bool upgraded = true;
};

TEST_F(CaseMaker, CaseOpensCurrentAndHoldsTheRequestedContent) {
  const TCaseMakerCounts counts = MakeCaseFile(SmallCase(), dir.str("case.SNT"));
  const auto entries = Open(dir.str("case.SNT"));
  EXPECT_FALSE(upgraded);  // already in the current layout
  EXPECT_EQ(entries.at("meta.txt"), "Twitter\r\n");
  EXPECT_EQ(db.GetTableString("PRAGMA integrity_check"), "ok");
  // The case maker must drop its own helper tables, whose names start with kvr_makecase, before
  // packing.
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM sqlite_master WHERE name LIKE 'kvr_makecase%'"),
            0);

  struct Expected {
    const char* table;
    int64_t rows;
    int64_t counted;
  };
  // Derived rows: friendships 6×2 = 12, postings 6×2 = 12, comments 12×3 = 36, fotos 6×2 = 12,
  // chat 6×3 = 18, visits 6×2 = 12. Each row is also compared with the count MakeCaseFile
  // returned.
  const Expected expected[] = {
      {"RZ_Profiles", 6, counts.profiles},
      {"RZ_Friendship", 12, counts.connections},
      {"RZ_Profiledetails", 14, counts.details},
      {"RZ_Postings", 12, counts.postings},
      {"RZ_Comments", 36, counts.comments},
      {"RZ_Reactions", 48, counts.reactions},
      {"RZ_Fotos", 12, counts.fotos},
      {"RZ_Chatmessage", 18, counts.chatmessages},
      {"RZ_Visits", 12, counts.visits},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(db.GetTableValue(std::string("SELECT count(*) FROM ") + e.table), e.rows) << e.table;
    EXPECT_EQ(e.counted, e.rows) << e.table;
  }
  // The archive holds meta.txt and database.sqlite besides the media, hence the minus two.
  EXPECT_EQ(counts.mediaFiles, static_cast<int64_t>(entries.size()) - 2);
  EXPECT_EQ(db.GetProjectname(), "Ermittlung „Nordlicht“");
  EXPECT_EQ(db.GetExaminer(), "KHK'in Jürgens-O'Neill");
  EXPECT_EQ(db.GetGUID().size(), 38u);
}

TEST_F(CaseMaker, EveryMediaFileTheCaseNamesIsInTheCaseFile) {
  MakeCaseFile(SmallCase(), dir.str("case.SNT"));
  const auto entries = Open(dir.str("case.SNT"));
  const TNetwork network = db.GetNetwork(true);
  ASSERT_EQ(network.Nodes.size(), 6u);
  EXPECT_EQ(network.Edges.size(), 12u);
  int chatMedia = 0;
  for (const TSNUserData& user : network.Nodes) {
    EXPECT_THAT(entries, Contains(Key(user.UserID + ".jpg")));
    TSNPostingList postings;
    db.GetPostings(postings, user.UserID, true);
    ASSERT_EQ(postings.size(), 2u);
    for (const TSNPostingData& p : postings) {
      EXPECT_EQ(p.comments.size(), 3u);
      EXPECT_EQ(p.reactions.size(), 2u);
      EXPECT_THAT(entries, Contains(Key(p.getPostingJPGFile())));
      for (const std::string& address : ExtractImageSources(p.Sourcecode)) {
        // Embedded images are stored under the owner's numeric id, an underscore, the decimal
        // CRC-32 of the cleaned URL, and ".jpg". For example "42_123456.jpg".
        const std::string name =
            user.UserIDNumber + "_" + std::to_string(TextCRC32(CleanMediaURL(address))) + ".jpg";
        EXPECT_THAT(entries, Contains(Key(name))) << address;
      }
      if (!p.Video.VideoFilename.empty()) {
        EXPECT_THAT(entries, Contains(Key(p.Video.VideoFilename)));
      }
    }
    TSNFotoList fotos;
    db.GetFotos(fotos, false, user.UserIDNumber);
    for (const TSNFotoData& f : fotos) {
      if (f.FotoType == TSNFotoType::FTAlbumFoto || f.FotoType == TSNFotoType::FTAlbumVideo) {
        EXPECT_THAT(entries, Contains(Key(f.Filename)));
      }
      if (!f.VideoData.VideoFilename.empty()) {
        EXPECT_THAT(entries, Contains(Key(f.VideoData.VideoFilename)));
      }
    }
    TSNChatmessageList chat;
    db.GetChatmessages(chat, TSNChatmessageType::SNCGroup, user.UserIDNumber, false, false);
    EXPECT_EQ(chat.size(), 3u);
    for (const TSNChatmessage& m : chat) {
      if (!m.image_url.empty()) {
        EXPECT_THAT(entries, Contains(Key(m.getImagefile())));
      }
      if (!m.imagefile.empty()) {
        EXPECT_THAT(entries, Contains(Key(m.imagefileLocal)));
      }
      if (!m.video_url.empty()) {
        EXPECT_THAT(entries, Contains(Key(m.getVideofile())));
      }
      // Each bool adds 0 or 1, so one message counts up to 3. The later check requires at least
      // one media reference, so the chat checks above are not vacuous.
      chatMedia += !m.image_url.empty() + !m.imagefile.empty() + !m.video_url.empty();
    }
    EXPECT_EQ(db.GetVisits(user).size(), 2u);
  }
  EXPECT_GT(chatMedia, 0);
}

TEST_F(CaseMaker, SameSeedGivesTheSameBytesAndStoredTimesComeFromTheSeed) {
  MakeCaseFile(SmallCase(), dir.str("a.SNT"));
  MakeCaseFile(SmallCase(), dir.str("b.SNT"));
  TCaseMakerOptions other = SmallCase();
  other.seed = 8;
  MakeCaseFile(other, dir.str("c.SNT"));
  const std::string a = testing::ReadFile(dir.path() / "a.SNT");
  // Identical options with the same seed must give identical bytes, while a different seed must
  // change them.
  EXPECT_EQ(a, testing::ReadFile(dir.path() / "b.SNT"));
  EXPECT_NE(a, testing::ReadFile(dir.path() / "c.SNT"));
  // No temporary ".parts" file may be left beside the finished case.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.SNT.parts"));

  Open(dir.str("a.SNT"));
  // Connections, details, protocol and history store the time of writing; the case maker
  // replaces it by times before its collection date in the first half of 2024.
  for (const char* sql :
       {"SELECT max(first_seen) FROM RZ_Friendship", "SELECT max(timestamp) FROM RZ_Protocol",
        "SELECT max(timestamp) FROM RZ_History", "SELECT max(timestamp) FROM RZ_Profiledetails"}) {
    // The values are Unix seconds. The upper bound lies before the time the tests run, so a
    // timestamp taken from the clock rather than the seed fails.
    const int64_t latest = db.GetTableValue(sql);
    EXPECT_GT(latest, 1600000000) << sql;
    EXPECT_LT(latest, 1720000000) << sql;
  }
}

TEST_F(CaseMaker, CommandLineWritesTheDemoCaseAndRejectsWrongUsage) {
  const std::string program = testing::BuiltProgram("kvr-makecase");
  const std::string caseFile = dir.str("sample.SNFN");
  const auto run = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testing::RunProgram(argv, dir.str("out"), dir.str("err")).exitCode;
  };
  // Twelve profiles give 48 friendships, that is four connections each when the count is not
  // given.
  EXPECT_EQ(run({"--network", "Facebook", "--profiles", "12", "--seed", "1", caseFile}), 0);
  const auto entries = Open(caseFile);
  EXPECT_EQ(entries.at("meta.txt"), "Facebook\r\n");
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Profiles"), 12);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Friendship"), 48);

  // Exit code 2 marks wrong usage, both for a negative count and for a missing output file
  // argument.
  EXPECT_EQ(run({"--profiles", "-3", "x"}), 2);
  EXPECT_EQ(run({"--profiles", "3"}), 2);
}

TEST(CaseMakerOptions, NegativeCountsAreRejected) {
  TCaseMakerOptions options;
  options.media = -1;
  testing::TTempDir dir;
  // A negative media count is refused with EKVRError.
  EXPECT_THROW(MakeCaseFile(options, dir.str("x.SNFN")), EKVRError);
}

}  // namespace
}  // namespace kvr
