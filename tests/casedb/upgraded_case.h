#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "casedb/datenbank.h"
#include "support/case_fixture.h"

namespace kvr {

// A case database brought to the current schema, open in `db`, with raw readers for checking
// what the writes stored and records to write.
class UpgradedCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateBaseCaseDatabase(Path());
    db.OpenExisting(Path());
    db.ExecSQL("PRAGMA synchronous = OFF");  // test speed only
    db.DBUpdate();
  }

  std::string Path() const { return dir.str("database.sqlite"); }

  // Runs several statements on the open connection, as another program writing the case
  // would: the object does not see these writes.
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db.Handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error("SQL failed: " + message);
    }
  }

  int64_t Int(const std::string& sql, const TSqlParams& params = {}) {
    return db.GetTableValue(sql, params);
  }
  std::string Text(const std::string& sql, const TSqlParams& params = {}) {
    return db.GetTableString(sql, params);
  }
  int64_t Rows(const std::string& table) { return Int("SELECT count(*) FROM " + table); }
  // Makes the next insert into `table` fail, as a locked or damaged database would. The
  // connection runs no stored triggers; this test's own one is let in on purpose.
  void BlockInserts(const std::string& table) {
    EnableTriggers();
    db.ExecSQL("CREATE TRIGGER block_" + table + " BEFORE INSERT ON " + table +
               " BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
  }
  void UnblockInserts(const std::string& table) { db.ExecSQL("DROP TRIGGER block_" + table); }
  void EnableTriggers() {
    int enabled = 0;
    sqlite3_db_config(db.Handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, &enabled);
  }

  static TSNUserData Profile(const std::string& handle, const std::string& account,
                             const std::string& name = "Jürgen O'Neill") {
    TSNUserData user;
    user.UserID = handle;
    user.UserIDNumber = account;
    user.UserName = name;
    return user;
  }

  // Records with every field that their write stores filled in.
  static TSNPostingData Posting(uint32_t id, const TSNUserData& author) {
    TSNPostingData p;
    p.PostingID = id;
    p.Userdata = author;
    p.Timestamp = EncodeDateTime(2019, 5, 1, 12, 0, 0);
    return p;
  }

  static TSNChatmessage Message(const TSNUserData& sender, const TSNUserData& group) {
    TSNChatmessage m;
    m.UniqueID = 5000000000000000001ull;
    m.UniqueIDNetwork = "mid.1";
    m.SenderUser = sender;
    m.Chatgroup = group;
    m.text = "Bring's mit \"heute\"";
    m.imagefile = "bild'1.jpg";
    m.videofile = "v.mp4";
    m.chatType = "CTGroupchat";
    m.chat_parent_id = "-1";
    m.chat_url = "https://fb.example/messages/t/1";
    m.link_url = "https://l.example/'x'";
    m.image_url = "https://i.example/1.jpg";
    m.video_url = "https://i.example/1.mp4";
    m.timestamp = EncodeDateTime(2019, 5, 1, 12, 0, 0);
    return m;
  }

  static TSNVisitData Visit(TSNVisitType type) {
    TSNVisitData w;
    w.visitType = type;
    w.visitorProfile = Profile("anna", "100", "Anna");
    w.timestamp = EncodeDateTime(2020, 2, 2, 10, 0, 0);
    w.latitude = 52.5;
    w.longitude = 13.123456789012345;
    w.address = "Straße des 17. Juni 135, 10623 Berlin 'Tiergarten'";
    return w;
  }

  testing::TTempDir dir;
  TDatenbank db;
};

}  // namespace kvr
