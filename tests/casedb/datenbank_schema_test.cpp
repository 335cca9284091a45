/*
 * Checks how TDatenbank creates, upgrades and opens case databases and how it brackets
 * transactions. SchemaTest builds a base case file in a temporary directory, optionally running
 * extra SQL on it first to put older tables or rows in place. It then opens the file and inspects
 * the result through sqlite_master and table metadata. The tests pin the full layout after
 * DBUpdate, and cover repeat upgrades, columns and defaults added to old tables, friend counts,
 * clearing, transaction nesting, project values, and rejection of files that are not case
 * databases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "common/errors.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

using ::testing::HasSubstr;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal digits.
bool IsRegistryGuid(const std::string& text) {
  // 38 characters are 32 hex digits, 4 dashes and 2 braces. Positions 9, 14, 19 and 24 are the
  // dashes, splitting the digits into groups of 8, 4, 4, 4 and 12; lower-case digits fail.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char c = text[i];
    const bool isDash = i == 9 || i == 14 || i == 19 || i == 24;
    if (isDash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class SchemaTest : public ::testing::Test {
 protected:
  // A case as the collecting application creates it, before any upgrade.
  void OpenBaseCase(const std::string& extraSql = {}) {
    // The extra SQL runs on the file before TDatenbank opens it, so older table layouts or rows
    // are already present when the upgrade first sees them.
    testing::CreateBaseCaseDatabase(Path());
    if (!extraSql.empty()) testing::ExecOnDatabase(Path(), extraSql);
    db.OpenExisting(Path());
    db.ExecSQL("PRAGMA synchronous = OFF");  // test speed only
  }
  std::string Path() const { return dir.str("database.sqlite"); }

  // "name TYPE, ..." in table order, each type as declared (SQLite reports the standard type
  // names in upper case, so a column added as "text" reads "TEXT").
  std::string Columns(const std::string& table) {
    // LIMIT 0 returns no rows but still reports column names and declared types; the table name is
    // double-quoted as an identifier.
    auto result = db.GetTable("SELECT * FROM \"" + table + "\" LIMIT 0");
    std::string text;
    for (int col = 0; col < result->ColumnCount(); ++col) {
      if (!text.empty()) text += ", ";
      text += result->ColumnName(col) + " " + result->ColumnDeclType(col);
    }
    return text;
  }

  std::vector<std::string> Strings(const std::string& sql, const TSqlParams& params = {}) {
    auto table = db.GetTable(sql, params);
    std::vector<std::string> values;
    // A null result gives an empty list, and every value is read as text, so integers come back as
    // decimal strings.
    for (int row = 0; table && row < table->RowCount(); ++row) {
      table->MoveTo(row);
      values.push_back(table->FieldAsString(0));
    }
    return values;
  }

  // Index name -> "table(column ASC, column DESC)", automatic indexes left out.
  std::map<std::string, std::string> Indexes() {
    std::map<std::string, std::string> result;
    // SQLite names the indexes it creates for UNIQUE or PRIMARY KEY constraints
    // sqlite_autoindex_*, and the escaped underscore drops exactly the names starting with
    // 'sqlite_'; without ESCAPE the '_' would match any character.
    for (const auto& name : Strings("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                    "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")) {
      auto columns = db.GetTable(
          "SELECT name, desc FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno", {name});
      std::string text =
          db.GetTableString("SELECT tbl_name FROM sqlite_master WHERE name = ?", {name}) + "(";
      for (int row = 0; row < columns->RowCount(); ++row) {
        columns->MoveTo(row);
        if (row) text += ", ";
        text += columns->FieldAsString(0) + (columns->FieldAsInteger(1) ? " DESC" : " ASC");
      }
      result[name] = text + ")";
    }
    return result;
  }

  testing::TTempDir dir;
  TDatenbank db;
};

// After one upgrade of a base case, every table must have exactly these columns, in this order,
// with these declared types. sqlite_master must hold these tables and only sqlite_sequence
// besides, and the index set must match exactly.
TEST_F(SchemaTest, BaseCaseGetsEveryTableColumnAndIndex) {
  OpenBaseCase();
  EXPECT_TRUE(db.DBUpdate());

  const std::map<std::string, std::string> tables = {
      {"RZ_Profiles",
       "id INTEGER, profile_id TEXT, profile_id_name TEXT, name TEXT, url TEXT, "
       "profile_type INTEGER, friends_loaded INTEGER, friends_have_to_load INTEGER, "
       "friend_count INTEGER, profile_notes TEXT, flag1 INTEGER, flag2 INTEGER, flag3 INTEGER, "
       "flag4 INTEGER, flag5 INTEGER, profile_details TEXT, phone TEXT, telegram_hash TEXT"},
      {"RZ_Friendship",
       "id INTEGER, profile1_id INTEGER, profile2_id INTEGER, reaction INTEGER, "
       "first_seen INTEGER, source TEXT"},
      {"RZ_Project", "option TEXT, text TEXT"},
      {"RZ_Postings",
       "id INTEGER, unique_postingid INTEGER, RZ_Profiles_ID INTEGER, profile_id1 TEXT, "
       "profile_id2 TEXT, timestamp INTEGER, posting_url TEXT, location TEXT, title TEXT, "
       "image_filename TEXT, quoted_RZ_Profiles_ID INTEGER, quited_profile_id1 TEXT, "
       "quoted_profile_id2 TEXT, sourcecode TEXT, content TEXT, quoted_content TEXT, css TEXT, "
       "style_id INTEGER, unique_postingid_network TEXT, video_url TEXT, video_filename TEXT, "
       "comments TEXT, likes TEXT, tags TEXT"},
      {"RZ_Fotos",
       "id INTEGER, unique_fotoid INTEGER, RZ_Profiles_ID INTEGER, profile_id1 TEXT, "
       "profile_id2 TEXT, timestamp INTEGER, foto_url TEXT, filename TEXT, location TEXT, "
       "title TEXT, album TEXT, sourcecode TEXT, profile_dbid_publisher INTEGER, "
       "timestamp_error INTEGER, tags TEXT, video_url TEXT, video_filename TEXT"},
      {"RZ_Subnetcontent", "id INTEGER, pid INTEGER, subid INTEGER"},
      {"RZ_Subnet", "id INTEGER, name TEXT"},
      {"RZ_Profiledetails",
       "id INTEGER, RZ_Profiles_ID INTEGER, detail_type TEXT, detail_content TEXT, "
       "detail_subcontent TEXT, timestamp INTEGER"},
      {"RZ_Styles", "id INTEGER, css TEXT"},
      {"RZ_Protocol",
       "id INTEGER, timestamp INTEGER, protocol_type INTEGER, ref_id INTEGER, text TEXT"},
      {"RZ_Comments",
       "id INTEGER, posting_id INTEGER, answer_id INTEGER, timestamp INTEGER, "
       "profile_id INTEGER, content TEXT, comment_id INTEGER, written_datetime varchar(50)"},
      {"RZ_Reactions",
       "id INTEGER, posting_id INTEGER, profile_id INTEGER, reaction_type INTEGER, "
       "rootType INTEGER"},
      {"RZ_Chatmessage",
       "id INTEGER, chat_unique_id INTEGER, group_profile_dbid INTEGER, sender_dbid INTEGER, "
       "message TEXT, image TEXT, video TEXT, date INTEGER, chat_type TEXT, "
       "chat_parent_id TEXT, chat_url TEXT, link_url TEXT, image_url TEXT, video_url TEXT, "
       "chat_unique_network_id TEXT"},
      {"RZ_FriendshipReactions",
       "id INTEGER, profile1_id INTEGER, profile2_id INTEGER, reaction INTEGER, "
       "first_seen INTEGER, source TEXT"},
      {"RZ_FriendshipComments",
       "id INTEGER, profile1_id INTEGER, profile2_id INTEGER, reaction INTEGER, "
       "first_seen INTEGER, source TEXT"},
      {"RZ_FriendshipTypes", "id INTEGER, Friendship_id INTEGER, Friendship_type INTEGER"},
      {"RZ_Reports", "id INTEGER, data TEXT, config TEXT"},
      {"RZ_Visits",
       "id INTEGER, kvr1_id INTEGER, visit_type TEXT, id_visitor TEXT, id_location TEXT, "
       "timestamp INTEGER, location.latitude REAL, location.longitude REAL, "
       "location.address TEXT, id_connected_posting INTEGER, id_connected_media INTEGER, "
       "id_connected_chat INTEGER"},
      {"RZ_History",
       "id INTEGER, profile_id TEXT, profile_id_name TEXT, name TEXT, url TEXT, "
       "timestamp INTEGER"},
  };
  // sqlite_sequence appears because tables are created with AUTOINCREMENT.
  std::vector<std::string> expectedNames = {"sqlite_sequence"};
  for (const auto& [table, columns] : tables) {
    EXPECT_EQ(Columns(table), columns) << table;
    expectedNames.push_back(table);
  }
  // Any extra table fails this too, so a new table in the upgrade must also be added to the map
  // above.
  EXPECT_THAT(Strings("SELECT name FROM sqlite_master WHERE type = 'table'"),
              ::testing::UnorderedElementsAreArray(expectedNames));

  const std::map<std::string, std::string> indexes = {
      {"Index_RZProfiledetails_ProfileID", "RZ_Profiledetails(RZ_Profiles_ID ASC)"},
      {"Index_RZProfiledetails_IDType", "RZ_Profiledetails(RZ_Profiles_ID ASC, detail_type ASC)"},
      {"Index_Posting_id1", "RZ_Postings(profile_id1 ASC)"},
      {"Index_Posting_id2", "RZ_Postings(profile_id2 ASC)"},
      {"Index_RZ_Protocol_protocol_type", "RZ_Protocol(protocol_type ASC)"},
      {"Index_RZ_Protocol_ref_id", "RZ_Protocol(ref_id ASC)"},
      {"index_RZComments_IDs",
       "RZ_Comments(comment_id DESC, posting_id DESC, answer_id DESC, profile_id DESC)"},
      {"Index_rzreactions_id", "RZ_Reactions(profile_id DESC, profile_id DESC)"},
      {"Index_RZChatmessage", "RZ_Chatmessage(group_profile_dbid ASC, sender_dbid ASC)"},
      {"Index_RZFriendshipReactions_1", "RZ_FriendshipReactions(profile1_id ASC)"},
      {"Index_RZFriendshipReactions_2", "RZ_FriendshipReactions(profile2_id ASC)"},
      {"Index_RZFriendshipComments_1", "RZ_FriendshipComments(profile1_id ASC)"},
      {"Index_RZFriendshipComments_2", "RZ_FriendshipComments(profile2_id ASC)"},
      {"Index_RZFriendshipTypes_1", "RZ_FriendshipTypes(Friendship_id ASC)"},
      {"Index_RZFriendshipTypes_2", "RZ_FriendshipTypes(Friendship_type ASC)"},
      {"Index_posting_ProfileDBID", "RZ_Postings(RZ_Profiles_ID ASC)"},
      {"Index_RZVisits_1", "RZ_Visits(id_visitor ASC)"},
  };
  // Map equality fails on an extra or missing index as well as on a changed one.
  EXPECT_EQ(Indexes(), indexes);

  // Tables with an autoincrement key keep their counter in sqlite_sequence.
  for (const char* table :
       {"RZ_Postings", "RZ_Fotos", "RZ_Subnetcontent", "RZ_Subnet", "RZ_Profiledetails",
        "RZ_Styles", "RZ_Protocol", "RZ_Comments", "RZ_Chatmessage", "RZ_FriendshipReactions",
        "RZ_FriendshipComments", "RZ_FriendshipTypes", "RZ_Reports", "RZ_Visits"}) {
    // lower() lets the check find the keyword however the stored CREATE statement spells it.
    std::string sql = db.GetTableString("SELECT lower(sql) FROM sqlite_master WHERE name = ?",
                                        {std::string(table)});
    EXPECT_THAT(sql, HasSubstr("autoincrement")) << table;
  }
  // These two tables must be created without AUTOINCREMENT.
  for (const char* table : {"RZ_Reactions", "RZ_History"}) {
    std::string sql = db.GetTableString("SELECT lower(sql) FROM sqlite_master WHERE name = ?",
                                        {std::string(table)});
    EXPECT_THAT(sql, ::testing::Not(HasSubstr("autoincrement"))) << table;
  }

  // The upgrade also stores a case GUID in braced, upper-case form.
  const std::string guid = db.GetGUID();
  EXPECT_TRUE(IsRegistryGuid(guid)) << guid;
}

// DBUpdate returns true when it changed something and false when there was nothing to do. The
// second call must leave every stored CREATE statement as it was and keep exactly one GUID row
// with the same value.
TEST_F(SchemaTest, SecondUpgradeChangesNothing) {
  OpenBaseCase();
  ASSERT_TRUE(db.DBUpdate());
  const auto schema = Strings("SELECT sql FROM sqlite_master ORDER BY name");
  const std::string guid = db.GetGUID();
  EXPECT_FALSE(db.DBUpdate());
  EXPECT_EQ(Strings("SELECT sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(Strings("SELECT text FROM RZ_Project WHERE option = 'guid'"),
            std::vector<std::string>{guid});
}

// With the GUID row as the only thing missing, DBUpdate writes a fresh GUID but still returns
// false; GetGUID reads empty while the row is absent.
TEST_F(SchemaTest, MissingGuidAloneIsAddedWithoutCountingAsChange) {
  OpenBaseCase();
  ASSERT_TRUE(db.DBUpdate());
  const std::string oldGuid = db.GetGUID();
  db.ExecSQL("DELETE FROM RZ_Project WHERE option = 'guid'");
  EXPECT_EQ(db.GetGUID(), "");

  EXPECT_FALSE(db.DBUpdate());
  const auto guids = Strings("SELECT text FROM RZ_Project WHERE option = 'guid'");
  ASSERT_EQ(guids.size(), 1u);
  EXPECT_TRUE(IsRegistryGuid(guids[0])) << guids[0];
  EXPECT_NE(guids[0], oldGuid);
}

// The extra SQL creates RZ_Postings in an older layout ending at quoted_content, with two rows.
// The upgrade appends the later columns in a fixed order; existing rows read '[]' in tags while
// css stays NULL.
TEST_F(SchemaTest, OldPostingsTableGetsLaterColumnsAppendedInOrder) {
  OpenBaseCase(R"sql(
    CREATE TABLE RZ_Postings (id INTEGER primary key autoincrement not null unique,
      unique_postingid INTEGER NOT NULL, RZ_Profiles_ID INTEGER, profile_id1 TEXT,
      profile_id2 TEXT, timestamp INTEGER, posting_url TEXT, location TEXT, title TEXT,
      image_filename TEXT, quoted_RZ_Profiles_ID INTEGER, quited_profile_id1 TEXT,
      quoted_profile_id2 TEXT, sourcecode TEXT, content TEXT, quoted_content TEXT);
    INSERT INTO RZ_Postings (unique_postingid, content) VALUES (501, 'first'), (502, 'second');
  )sql");
  EXPECT_TRUE(db.DBUpdate());
  EXPECT_THAT(Columns("RZ_Postings"),
              ::testing::EndsWith("quoted_content TEXT, css TEXT, style_id INTEGER, "
                                  "unique_postingid_network TEXT, video_url TEXT, "
                                  "video_filename TEXT, comments TEXT, likes TEXT, tags TEXT"));
  EXPECT_EQ(Strings("SELECT tags FROM RZ_Postings ORDER BY id"),
            (std::vector<std::string>{"[]", "[]"}));
  EXPECT_EQ(Strings("SELECT typeof(css) FROM RZ_Postings ORDER BY id"),
            (std::vector<std::string>{"null", "null"}));
}

// An older RZ_Reactions without rootType gains the column, and both existing rows read 0 in it.
TEST_F(SchemaTest, OldReactionsGetRootTypePosting) {
  OpenBaseCase(R"sql(
    CREATE TABLE RZ_Reactions (id INTEGER PRIMARY KEY NOT NULL, posting_id INTEGER,
      profile_id INTEGER DEFAULT (null), reaction_type INTEGER);
    INSERT INTO RZ_Reactions VALUES (1, 10, 3, 0), (2, 11, 4, 5);
  )sql");
  db.DBUpdate();
  EXPECT_EQ(Strings("SELECT rootType FROM RZ_Reactions ORDER BY id"),
            (std::vector<std::string>{"0", "0"}));
}

// Base-case RZ_Friendship rows read reaction 0 and NULL first_seen and source after the upgrade.
// The old RZ_Comments row reads an empty written_datetime: the brackets tell empty text apart from
// NULL, which would make the whole concatenation NULL.
TEST_F(SchemaTest, ExistingRowsReadTheirUpgradeDefaults) {
  OpenBaseCase(R"sql(
    INSERT INTO RZ_Friendship (profile1_id, profile2_id) VALUES (1, 2);
    CREATE TABLE RZ_Comments (id INTEGER primary key autoincrement not null unique,
      posting_id INTEGER, answer_id INTEGER, timestamp INTEGER, profile_id INTEGER,
      content TEXT, comment_id INTEGER);
    INSERT INTO RZ_Comments (posting_id, content) VALUES (7, 'hello');
  )sql");
  db.DBUpdate();
  EXPECT_EQ(db.GetTableString("SELECT reaction || '/' || typeof(first_seen) || '/' || "
                              "typeof(source) FROM RZ_Friendship"),
            "0/null/null");
  EXPECT_EQ(db.GetTableString("SELECT '[' || written_datetime || ']' FROM RZ_Comments"), "[]");
  // A new chat message without chat_type takes 'CTGroupchat'.
  db.ExecSQL("INSERT INTO RZ_Chatmessage (chat_unique_id) VALUES (1)");
  EXPECT_EQ(db.GetTableString("SELECT chat_type FROM RZ_Chatmessage"), "CTGroupchat");
}

TEST_F(SchemaTest, TableDefinitionWithoutIdIsTakenAsMissing) {
  // The stored definition holds no "id", so the step tries to create the table again.
  OpenBaseCase("CREATE TABLE RZ_Styles (css TEXT);");
  // DBUpdate throws EDatabaseError whose message carries SQLite's 'already exists' and the failing
  // CREATE TABLE statement.
  try {
    db.DBUpdate();
    FAIL() << "upgrade succeeded";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), HasSubstr("already exists"));
    EXPECT_THAT(e.what(), HasSubstr("CREATE TABLE RZ_Styles"));
  }
  // The steps before the failing one stay done.
  EXPECT_THAT(Columns("RZ_Postings"), HasSubstr("css TEXT"));
  // The failing step leaves the one-column RZ_Styles as it was.
  EXPECT_EQ(Columns("RZ_Styles"), "css TEXT");
}

// Each friendship row counts once for each profile at either end. So (3,3) counts once for 3, and
// (2,99) still counts for 2 although 99 has no profile. The first upgrade stores these counts and
// ends with no transaction open.
TEST_F(SchemaTest, FirstUpgradeCountsConnectionsOfEveryProfile) {
  OpenBaseCase(R"sql(
    INSERT INTO RZ_Profiles (id, profile_id) VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd');
    INSERT INTO RZ_Friendship (profile1_id, profile2_id)
      VALUES (1, 2), (2, 3), (3, 3), (2, 99), (3, 1);
  )sql");
  db.DBUpdate();
  // 1: (1,2) (3,1); 2: (1,2) (2,3) (2,99); 3: (2,3) (3,3) (3,1); 4: none.
  EXPECT_EQ(Strings("SELECT friend_count FROM RZ_Profiles ORDER BY id"),
            (std::vector<std::string>{"2", "3", "3", "0"}));
  EXPECT_FALSE(db.InTransaction());
}

// CalculateFriendcount overwrites every profile's count, stale or NULL, and gives 0 to a profile
// with no rows; (2,1) counts for 1 and 2, and (NULL,2) still counts for 2.
TEST_F(SchemaTest, RecountReplacesStaleCounts) {
  OpenBaseCase();
  db.DBUpdate();
  db.ExecSQL(R"sql(INSERT INTO RZ_Profiles (id, profile_id, friend_count)
                   VALUES (1, 'a', 17), (2, 'b', NULL), (3, 'c', 5))sql");
  db.ExecSQL("INSERT INTO RZ_Friendship (profile1_id, profile2_id) VALUES (2, 1), (NULL, 2)");
  db.CalculateFriendcount();
  EXPECT_EQ(Strings("SELECT friend_count FROM RZ_Profiles ORDER BY id"),
            (std::vector<std::string>{"1", "2", "0"}));
}

// With only RZ_Project in the file, DBUpdate throws EDatabaseError, since the base tables it
// upgrades are missing.
TEST_F(SchemaTest, MissingBaseTableFailsTheUpgrade) {
  db.init(Path());
  db.ExecSQL("CREATE TABLE RZ_Project (option TEXT, text TEXT)");
  EXPECT_THROW(db.DBUpdate(), EDatabaseError);
}

// ClearDatabase empties RZ_Profiles and RZ_Friendship and leaves other tables, such as RZ_Styles
// and RZ_Project, alone. The next inserted rows get id 1 again, so the id counters of both cleared
// tables start over.
TEST_F(SchemaTest, ClearDatabaseEmptiesProfilesAndConnectionsOnly) {
  OpenBaseCase(R"sql(
    INSERT INTO RZ_Profiles (profile_id) VALUES ('a'), ('b');
    INSERT INTO RZ_Friendship (profile1_id, profile2_id) VALUES (1, 2);
    INSERT INTO RZ_Project VALUES ('projectname', 'Case A');
  )sql");
  db.DBUpdate();
  db.ExecSQL("INSERT INTO RZ_Styles (css) VALUES ('p{}')");
  db.ClearDatabase();
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Profiles"), 0);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Friendship"), 0);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Styles"), 1);
  EXPECT_EQ(db.GetProjectname(), "Case A");
  db.ExecSQL("INSERT INTO RZ_Profiles (profile_id) VALUES ('c')");
  db.ExecSQL("INSERT INTO RZ_Friendship (profile1_id, profile2_id) VALUES (1, 1)");
  EXPECT_EQ(db.GetTableValue("SELECT id FROM RZ_Profiles"), 1);
  EXPECT_EQ(db.GetTableValue("SELECT id FROM RZ_Friendship"), 1);
}

// Statements as SQLite runs them, to see what the transaction bracket executes.
int CollectStatement(unsigned, void* context, void*, void* sql) {
  // Has the sqlite3_trace_v2 callback signature: for SQLITE_TRACE_STMT the last argument is the
  // statement's text, appended to the vector passed as context, and the callback should return 0.
  static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(sql));
  return 0;
}

TEST_F(SchemaTest, TransactionsDoNotNest) {
  OpenBaseCase();
  std::vector<std::string> executed;
  // Tracing starts after OpenBaseCase, so only this test's statements are collected.
  sqlite3_trace_v2(db.Handle(), SQLITE_TRACE_STMT, CollectStatement, &executed);
  db.Commit();  // nothing open: nothing runs
  db.StartTransaction();
  // A second StartTransaction while one is open runs no statement, so the trace shows a single
  // "Begin;".
  db.StartTransaction();
  EXPECT_TRUE(db.InTransaction());
  db.ExecSQL("INSERT INTO RZ_Project VALUES ('examiner', 'X')");
  // A single Commit ends the transaction although StartTransaction ran twice.
  db.Commit();
  EXPECT_FALSE(db.InTransaction());
  db.Commit();
  // Tracing is switched off before the vector it writes into goes out of scope.
  sqlite3_trace_v2(db.Handle(), 0, nullptr, nullptr);
  EXPECT_EQ(executed, (std::vector<std::string>{
                          "Begin;", "INSERT INTO RZ_Project VALUES ('examiner', 'X')", "Commit;"}));
  // Autocommit on means SQLite itself has no transaction open.
  EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
}

// A TTransaction opened with no transaction running keeps its writes only when Commit is called.
// Leaving its scope otherwise, here through the exception from the insert into a missing table,
// rolls back, so 'dropped' is gone and the connection is back in autocommit.
TEST_F(SchemaTest, ScopedTransactionKeepsWritesOnlyWhenCommitted) {
  OpenBaseCase();
  {
    TTransaction transaction(db);
    db.ExecSQL("INSERT INTO RZ_Project VALUES ('examiner', 'kept')");
    transaction.Commit();
  }
  EXPECT_THROW(
      {
        TTransaction transaction(db);
        db.ExecSQL("INSERT INTO RZ_Project VALUES ('casenr', 'dropped')");
        db.ExecSQL("INSERT INTO no_such_table VALUES (1)");
        transaction.Commit();
      },
      EDatabaseError);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_TRUE(sqlite3_get_autocommit(db.Handle()));
  EXPECT_EQ(Strings("SELECT option || '=' || text FROM RZ_Project ORDER BY rowid"),
            (std::vector<std::string>{"examiner=kept"}));
}

// Inside a transaction the caller started, TTransaction neither commits nor rolls back. The inner
// Commit leaves it open, so the caller's Rollback still discards the insert.
TEST_F(SchemaTest, ScopedTransactionInsideTheCallersLeavesItToTheCaller) {
  OpenBaseCase();
  db.StartTransaction();
  {
    TTransaction inner(db);
    db.ExecSQL("INSERT INTO RZ_Project VALUES ('examiner', 'X')");
    inner.Commit();
  }
  EXPECT_TRUE(db.InTransaction());
  {
    TTransaction inner(db);  // left without Commit: the caller's transaction stays open
  }
  EXPECT_TRUE(db.InTransaction());
  db.Rollback();
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM RZ_Project"), 0);
}

// Each project value comes from the first matching RZ_Project row. NULL or empty text gives '..'
// for examiner and case number, while a missing GUID row gives an empty string; a quote in the
// name reads back as stored.
TEST_F(SchemaTest, ProjectValuesFallBackToDots) {
  OpenBaseCase(R"sql(
    INSERT INTO RZ_Project VALUES ('projectname', 'O''Brien case');
    INSERT INTO RZ_Project VALUES ('examiner', NULL);
    INSERT INTO RZ_Project VALUES ('casenr', '');
  )sql");
  EXPECT_EQ(db.GetProjectname(), "O'Brien case");
  EXPECT_EQ(db.GetExaminer(), "..");
  EXPECT_EQ(db.GetCaseNr(), "..");
  EXPECT_EQ(db.GetGUID(), "");
  db.ExecSQL("INSERT INTO RZ_Project VALUES ('casenr', '2024-17')");
  EXPECT_EQ(db.GetCaseNr(), "..");  // the first row counts
}

// Invalid UTF-8 in stored text reads back with a replacement sequence in place of the bad byte,
// with the valid letters around it kept.
TEST_F(SchemaTest, ProjectValueWithBrokenUtf8ReadsReplacementCharacter) {
  OpenBaseCase("INSERT INTO RZ_Project VALUES ('projectname', CAST(X'41FF42' AS TEXT));");
  EXPECT_EQ(db.GetProjectname(),
            "A\xEF\xBF\xBD"
            "B");
}

// OpenExisting throws EDatabaseError for a missing file, for a file that is not SQLite, and for a
// database with profile and friendship tables but no RZ_Project. The message contains "cannot open
// case database", the quoted path and the cause.
TEST(OpenExisting, RejectsFilesThatAreNoCaseDatabase) {
  testing::TTempDir dir;
  testing::WriteFile(dir.path() / "text.sqlite", std::string(4096, 'x'));
  testing::ExecOnDatabase(dir.str("noproject.sqlite"),
                          "CREATE TABLE RZ_Profiles (id INTEGER); "
                          "CREATE TABLE RZ_Friendship (id INTEGER);");
  struct Case {
    std::string file, cause;
  };
  const Case cases[] = {
      {"missing.sqlite", "file not found"},
      {"text.sqlite", "file is not a database"},
      {"noproject.sqlite", "table RZ_Project is missing"},
  };
  for (const auto& c : cases) {
    // Each case gets its own TDatenbank, so one failed open leaves no state behind for the next.
    TDatenbank db;
    try {
      db.OpenExisting(dir.str(c.file));
      ADD_FAILURE() << c.file << " opened";
    } catch (const EDatabaseError& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot open case database \"" + dir.str(c.file)));
      EXPECT_THAT(e.what(), HasSubstr(c.cause)) << c.file;
    }
  }
}

}  // namespace
}  // namespace kvr
