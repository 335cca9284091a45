// Schema upgrade and whole-database maintenance.

#include <string>
#include <string_view>
#include <vector>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "common/guid.h"
#include "common/strutil.h"

namespace kvr {

namespace {

// Each test reads one thing from the database and decides whether a step's statements must run. A
// step whose test finds its word (or finds the guid row) is skipped.
enum class TUpgradeTest {
  // The text searched is the SQL that SQLite stores in sqlite_master. SQLite rewrites that text on
  // ALTER TABLE ADD COLUMN, so a column added by an earlier step is found by the word tests of
  // later runs.
  TableLacksWord,  // the stored CREATE TABLE text lacks the word ("id": the table is missing)
  IndexLacksWord,  // the stored CREATE INDEX text lacks the word
  // Counts RZ_Project rows whose option is 'guid'. It uses neither the object nor the word of its
  // step.
  NoGuidRow,
};

// One row of the upgrade sequence: a test that decides whether the step is due, and the statements
// to run when it is. A number of 1 also triggers the friend-count recalculation in DBUpdate.
struct TUpgradeStep {
  int number;
  TUpgradeTest test;
  const char* object;  // table or index the test reads
  // Searched for in the stored CREATE text; for IndexLacksWord it is a keyword such as CREATE or
  // INDEX, which any stored index text contains.
  const char* word;
  // Run in the listed order, so a CREATE TABLE comes before the CREATE INDEX statements that need
  // its table. This list is empty for the guid step, whose insert is done by DBUpdate itself.
  std::vector<const char*> statements;
};

// The upgrade sequence. Columns are appended by ADD COLUMN, so every table ends with its
// columns in the order the steps add them. Each CREATE text names its table's columns so
// that the word tests of later steps see exactly the columns present.
const std::vector<TUpgradeStep>& UpgradeSteps() {
  using enum TUpgradeTest;
  // A function-local static is built once, on first call, and C++ makes that initialisation
  // thread-safe. The returned reference stays valid for the rest of the program.
  static const std::vector<TUpgradeStep> steps = {
      {1,
       TableLacksWord,
       "RZ_Profiles",
       "friend_count",
       {"ALTER TABLE RZ_Profiles ADD COLUMN friend_count INTEGER;"}},
      {2,
       TableLacksWord,
       "RZ_Profiles",
       "profile_notes",
       {"ALTER TABLE RZ_Profiles ADD COLUMN profile_notes TEXT;"}},
      {3,
       TableLacksWord,
       "RZ_Profiles",
       "flag1",
       {"ALTER TABLE RZ_Profiles ADD COLUMN flag1 INTEGER;",
        "ALTER TABLE RZ_Profiles ADD COLUMN flag2 INTEGER;",
        "ALTER TABLE RZ_Profiles ADD COLUMN flag3 INTEGER;",
        "ALTER TABLE RZ_Profiles ADD COLUMN flag4 INTEGER;",
        "ALTER TABLE RZ_Profiles ADD COLUMN flag5 INTEGER;"}},
      {4,
       TableLacksWord,
       "RZ_Friendship",
       "reaction",
       {"ALTER TABLE RZ_Friendship ADD COLUMN reaction INTEGER;",
        "UPDATE RZ_Friendship SET reaction=0;"}},
      {5,
       TableLacksWord,
       "RZ_Profiles",
       "profile_details",
       {"ALTER TABLE RZ_Profiles ADD COLUMN profile_details TEXT;"}},
      {6,
       TableLacksWord,
       "RZ_Postings",
       "id",
       {"CREATE TABLE RZ_Postings (id INTEGER primary key autoincrement not null unique, "
        "unique_postingid INTEGER NOT NULL, RZ_Profiles_ID INTEGER, profile_id1 TEXT, "
        "profile_id2 TEXT, timestamp INTEGER, posting_url TEXT, location TEXT, title TEXT, "
        "image_filename TEXT, quoted_RZ_Profiles_ID INTEGER, quited_profile_id1 TEXT, "
        "quoted_profile_id2 TEXT, sourcecode TEXT, content TEXT, quoted_content TEXT);"}},
      {7,
       TableLacksWord,
       "RZ_Fotos",
       "id",
       {"CREATE TABLE RZ_Fotos (id INTEGER primary key autoincrement not null unique, "
        "unique_fotoid INTEGER, RZ_Profiles_ID INTEGER, profile_id1 TEXT, profile_id2 TEXT, "
        "timestamp INTEGER, foto_url TEXT, filename TEXT, location TEXT, title TEXT, "
        "album TEXT, sourcecode TEXT);"}},
      {8,
       TableLacksWord,
       "RZ_Subnetcontent",
       "id",
       {"CREATE TABLE RZ_Subnetcontent (id INTEGER primary key autoincrement not null unique, "
        "pid INTEGER, subid INTEGER);",
        "CREATE TABLE RZ_Subnet (id INTEGER primary key autoincrement not null unique, "
        "name TEXT);"}},
      {9,
       TableLacksWord,
       "RZ_Friendship",
       "first_seen",
       {"ALTER TABLE RZ_Friendship ADD COLUMN first_seen INTEGER;"}},
      {10,
       TableLacksWord,
       "RZ_Friendship",
       "source",
       {"ALTER TABLE RZ_Friendship ADD COLUMN source TEXT;"}},
      {11, TableLacksWord, "RZ_Postings", "css", {"ALTER TABLE RZ_Postings ADD COLUMN css TEXT;"}},
      {12,
       TableLacksWord,
       "RZ_Profiledetails",
       "id",
       {"CREATE TABLE RZ_Profiledetails (id INTEGER primary key autoincrement not null unique, "
        "RZ_Profiles_ID INTEGER NOT NULL, detail_type TEXT, detail_content TEXT, "
        "detail_subcontent TEXT, timestamp INTEGER NOT NULL);",
        "CREATE INDEX Index_RZProfiledetails_ProfileID ON RZ_Profiledetails "
        "(RZ_Profiles_ID ASC);",
        "CREATE INDEX Index_RZProfiledetails_IDType ON RZ_Profiledetails "
        "(RZ_Profiles_ID ASC, detail_type ASC);"}},
      {13,
       IndexLacksWord,
       "Index_Posting_id1",
       "CREATE",
       {"CREATE INDEX Index_Posting_id1 ON RZ_Postings (profile_id1 ASC);",
        "CREATE INDEX Index_Posting_id2 ON RZ_Postings (profile_id2 ASC);"}},
      {14,
       TableLacksWord,
       "RZ_Styles",
       "id",
       {"CREATE TABLE RZ_Styles (id INTEGER primary key autoincrement not null unique, "
        "css TEXT);"}},
      {15,
       TableLacksWord,
       "RZ_Postings",
       "style_id",
       {"ALTER TABLE RZ_Postings ADD COLUMN style_id INTEGER;"}},
      {16,
       TableLacksWord,
       "RZ_Postings",
       "unique_postingid_network",
       {"ALTER TABLE RZ_Postings ADD COLUMN unique_postingid_network TEXT;"}},
      {17,
       TableLacksWord,
       "RZ_Protocol",
       "id",
       {"CREATE TABLE RZ_Protocol (id INTEGER primary key autoincrement not null unique, "
        "timestamp INTEGER, protocol_type INTEGER, ref_id INTEGER, text TEXT);",
        "CREATE INDEX Index_RZ_Protocol_protocol_type ON RZ_Protocol (protocol_type ASC);",
        "CREATE INDEX Index_RZ_Protocol_ref_id ON RZ_Protocol (ref_id ASC);"}},
      {18,
       TableLacksWord,
       "RZ_Postings",
       "video_url",
       {"ALTER TABLE RZ_Postings ADD COLUMN video_url TEXT;",
        "ALTER TABLE RZ_Postings ADD COLUMN video_filename TEXT;"}},
      {19,
       TableLacksWord,
       "RZ_Fotos",
       "profile_dbid_publisher",
       {"ALTER TABLE RZ_Fotos ADD COLUMN profile_dbid_publisher INTEGER;"}},
      {20,
       TableLacksWord,
       "RZ_Fotos",
       "timestamp_error",
       {"ALTER TABLE RZ_Fotos ADD COLUMN timestamp_error INTEGER;"}},
      {21,
       TableLacksWord,
       "RZ_Postings",
       "comments",
       {"ALTER TABLE RZ_Postings ADD COLUMN comments TEXT;",
        "ALTER TABLE RZ_Postings ADD COLUMN likes TEXT;"}},
      {22,
       TableLacksWord,
       "RZ_Comments",
       "id",
       {"CREATE TABLE RZ_Comments (id INTEGER primary key autoincrement not null unique, "
        "posting_id INTEGER, answer_id INTEGER, timestamp INTEGER, profile_id INTEGER, "
        "content TEXT, comment_id INTEGER);",
        "CREATE INDEX index_RZComments_IDs ON RZ_Comments "
        "(comment_id DESC, posting_id DESC, answer_id DESC, profile_id DESC);"}},
      {23,
       TableLacksWord,
       "RZ_Reactions",
       "id",
       {"CREATE TABLE RZ_Reactions (id INTEGER PRIMARY KEY NOT NULL, posting_id INTEGER, "
        "profile_id INTEGER DEFAULT (null), reaction_type INTEGER);",
        "CREATE INDEX Index_rzreactions_id ON RZ_Reactions (profile_id DESC, profile_id DESC);"}},
      {24,
       TableLacksWord,
       "RZ_Profiles",
       "phone",
       {"ALTER TABLE RZ_Profiles ADD COLUMN phone TEXT;"}},
      {25,
       TableLacksWord,
       "RZ_Profiles",
       "telegram_hash",
       {"ALTER TABLE RZ_Profiles ADD COLUMN telegram_hash TEXT;"}},
      {26,
       TableLacksWord,
       "RZ_Chatmessage",
       "id",
       {"CREATE TABLE RZ_Chatmessage (id INTEGER primary key autoincrement not null unique, "
        "chat_unique_id INTEGER, group_profile_dbid INTEGER, sender_dbid INTEGER, "
        "message TEXT, image TEXT, video TEXT, date INTEGER);",
        "CREATE INDEX Index_RZChatmessage ON RZ_Chatmessage "
        "(group_profile_dbid ASC, sender_dbid ASC);"}},
      {27,
       TableLacksWord,
       "RZ_FriendshipReactions",
       "id",
       {"CREATE TABLE RZ_FriendshipReactions (id INTEGER DEFAULT '1' NULL PRIMARY KEY "
        "AUTOINCREMENT, profile1_id INTEGER NULL, profile2_id INTEGER NULL, "
        "reaction INTEGER, first_seen INTEGER, source TEXT);",
        "CREATE INDEX Index_RZFriendshipReactions_1 ON RZ_FriendshipReactions "
        "(profile1_id ASC);",
        "CREATE INDEX Index_RZFriendshipReactions_2 ON RZ_FriendshipReactions "
        "(profile2_id ASC);"}},
      {28,
       TableLacksWord,
       "RZ_FriendshipComments",
       "id",
       {"CREATE TABLE RZ_FriendshipComments (id INTEGER DEFAULT '1' NULL PRIMARY KEY "
        "AUTOINCREMENT, profile1_id INTEGER NULL, profile2_id INTEGER NULL, "
        "reaction INTEGER, first_seen INTEGER, source TEXT);",
        "CREATE INDEX Index_RZFriendshipComments_1 ON RZ_FriendshipComments "
        "(profile1_id ASC);",
        "CREATE INDEX Index_RZFriendshipComments_2 ON RZ_FriendshipComments "
        "(profile2_id ASC);"}},
      {29,
       TableLacksWord,
       "RZ_FriendshipTypes",
       "id",
       {"CREATE TABLE RZ_FriendshipTypes (id INTEGER primary key autoincrement not null "
        "unique, Friendship_id INTEGER, Friendship_type INTEGER);",
        "CREATE INDEX Index_RZFriendshipTypes_1 ON RZ_FriendshipTypes (Friendship_id ASC);",
        "CREATE INDEX Index_RZFriendshipTypes_2 ON RZ_FriendshipTypes "
        "(Friendship_type ASC);"}},
      {30,
       IndexLacksWord,
       "Index_posting_ProfileDBID",
       "INDEX",
       {"CREATE INDEX Index_posting_ProfileDBID ON RZ_Postings (RZ_Profiles_ID ASC);"}},
      {31,
       TableLacksWord,
       "RZ_Reactions",
       "rootType",
       {"ALTER TABLE RZ_Reactions ADD COLUMN rootType INTEGER;",
        "UPDATE RZ_Reactions SET rootType = 0;"}},
      {32, NoGuidRow, "RZ_Project", "guid", {}},
      {33,
       TableLacksWord,
       "RZ_Comments",
       "written_datetime",
       {"ALTER TABLE RZ_Comments ADD COLUMN written_datetime varchar(50);",
        "UPDATE RZ_Comments SET written_datetime = '';"}},
      {34,
       TableLacksWord,
       "RZ_Postings",
       "tags",
       {"ALTER TABLE RZ_Postings ADD COLUMN tags text;", "UPDATE RZ_Postings SET tags = '[]';"}},
      {35,
       TableLacksWord,
       "RZ_Fotos",
       "tags",
       {"ALTER TABLE RZ_Fotos ADD COLUMN tags text;", "UPDATE RZ_Fotos SET tags = '[]';"}},
      {36,
       TableLacksWord,
       "RZ_Fotos",
       "video_url",
       {"ALTER TABLE RZ_Fotos ADD COLUMN video_url text;",
        "ALTER TABLE RZ_Fotos ADD COLUMN video_filename text;"}},
      // The default is written as a string literal: a double-quoted default depends on
      // SQLite accepting double-quoted strings, which builds may turn off.
      {37,
       TableLacksWord,
       "RZ_Chatmessage",
       "chat_type",
       {"ALTER TABLE RZ_Chatmessage ADD COLUMN chat_type text DEFAULT 'CTGroupchat';",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN chat_parent_id text;",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN chat_url text;",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN link_url text;",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN image_url text;",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN video_url text;",
        "ALTER TABLE RZ_Chatmessage ADD COLUMN chat_unique_network_id text;"}},
      {38,
       TableLacksWord,
       "RZ_Reports",
       "id",
       {"CREATE TABLE RZ_Reports (id INTEGER UNIQUE, data TEXT, config TEXT, "
        "PRIMARY KEY(id AUTOINCREMENT));"}},
      {39,
       TableLacksWord,
       "RZ_Visits",
       "id",
       {"CREATE TABLE RZ_Visits (id INTEGER UNIQUE, kvr1_id INTEGER, visit_type TEXT, "
        "id_visitor TEXT, id_location TEXT, timestamp INTEGER, \"location.latitude\" REAL, "
        "\"location.longitude\" REAL, \"location.address\" TEXT, "
        "id_connected_posting INTEGER, id_connected_media INTEGER, "
        "id_connected_chat INTEGER, PRIMARY KEY(id AUTOINCREMENT));",
        "CREATE INDEX Index_RZVisits_1 ON RZ_Visits (id_visitor ASC);"}},
      {40,
       TableLacksWord,
       "RZ_History",
       "id",
       {"CREATE TABLE RZ_History (id INTEGER PRIMARY KEY NOT NULL, profile_id TEXT, "
        "profile_id_name TEXT, name TEXT, url TEXT, timestamp INTEGER);"}},
  };
  // Callers get the same vector on every call and walk it in step order.
  return steps;
}

}  // namespace

// Walks every step in order, tests it and runs its statements only when the test says the object
// or column is missing. Order matters because tests read columns added by earlier steps. On a
// database without RZ_Postings, step 6 creates it without css, and step 11 then finds no "css" and
// adds it. Returns true when at least one schema step ran.
bool TDatenbank::DBUpdate() {
  bool changed = false;
  for (const TUpgradeStep& step : UpgradeSteps()) {
    bool missing = false;
    switch (step.test) {
      case TUpgradeTest::TableLacksWord:
        // The table is matched by tbl_name and type 'table', with the name bound as a parameter.
        missing = !Contains(GetTableString("SELECT sql FROM sqlite_master WHERE (type = "
                                           "'table') AND (tbl_name = ?)",
                                           {std::string(step.object)}),
                            step.word);
        break;
      case TUpgradeTest::IndexLacksWord:
        // An index is matched by its own name, not its table, so step 13 only checks
        // Index_Posting_id1 even though it creates two indexes.
        missing = !Contains(GetTableString("SELECT sql FROM sqlite_master WHERE (type = "
                                           "'index') AND (name = ?)",
                                           {std::string(step.object)}),
                            step.word);
        break;
      case TUpgradeTest::NoGuidRow:
        // A count of zero means the project has no guid row yet; a second guid row is never added
        // while one exists.
        missing = GetTableValue("SELECT count(*) FROM RZ_Project WHERE (option = 'guid')") == 0;
        break;
    }
    // Once a step's statements have run, its word is in the stored text (or the guid row exists).
    // Later calls therefore skip it and run nothing twice.
    if (!missing) continue;
    // Statements run one at a time in list order; step 3 adds flag1 through flag5 but tests only
    // flag1.
    for (const char* statement : step.statements) ExecSQL(statement);
    // Step 1 has just added friend_count as an empty column, so every profile's count is filled
    // from the existing connections. No later step triggers this.
    if (step.number == 1) CalculateFriendcount();
    // The guid step adds data, not schema, so it inserts a fresh GUID string and leaves changed
    // untouched.
    if (step.test == TUpgradeTest::NoGuidRow) {
      ExecSQL("INSERT INTO RZ_Project (option, text) VALUES (?, ?);",
              {std::string("guid"), CreateGuidString()});
    } else {
      // Only steps that altered tables or indexes make DBUpdate report a change.
      changed = true;
    }
  }
  return changed;
}

// Only RZ_Profiles and RZ_Friendship are emptied here; the other tables keep their rows.
void TDatenbank::ClearDatabase() {
  ExecSQL("DELETE FROM RZ_Profiles;");
  ExecSQL("DELETE FROM RZ_Friendship;");
  // Deleting the sqlite_sequence entry resets the AUTOINCREMENT counter. For example, after ids up
  // to 500 the next profile gets id 1 instead of 501.
  ExecSQL("DELETE FROM sqlite_sequence WHERE name = 'RZ_Profiles';");
  ExecSQL("DELETE FROM sqlite_sequence WHERE name = 'RZ_Friendship';");
  // VACUUM rebuilds the file and gives the freed pages back to the file system. SQLite refuses
  // VACUUM inside an open transaction, so this must not be called while one is active.
  ExecSQL("VACUUM;");
}

// Recomputes friend_count for every profile from RZ_Friendship in two statements. They run inside
// one transaction, so no reader sees the counts between the reset and the refill.
void TDatenbank::CalculateFriendcount() {
  // Both updates below are committed together by the Commit at the end.
  TTransaction transaction(*this);
  // One pass over the connections: a connection counts once for each distinct profile at
  // its ends, so a connection of a profile with itself counts once, as a per-profile
  // "profile1_id = x OR profile2_id = x" count does.
  ExecSQL("UPDATE RZ_Profiles SET friend_count = 0;");
  // UPDATE ... FROM needs SQLite 3.33 or newer. For example, with connection 1 between profiles 5
  // and 7 and connection 2 between 5 and 5, the UNION yields (1,5), (1,7) and (2,5), since the
  // duplicate (2,5) is merged. Profile 5 gets 2 and profile 7 gets 1.
  ExecSQL(
      "UPDATE RZ_Profiles SET friend_count = c.n FROM "
      "(SELECT pid, count(id) AS n FROM "
      "(SELECT id, profile1_id AS pid FROM RZ_Friendship "
      "UNION SELECT id, profile2_id FROM RZ_Friendship) GROUP BY pid) AS c "
      "WHERE RZ_Profiles.id = c.pid;");
  // Commit makes the reset and the new counts visible together.
  transaction.Commit();
}

}  // namespace kvr
