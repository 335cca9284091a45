#pragma once

#include "casedb/datenbank.h"

namespace kvr::bench {

// Makes the open, empty database an upgraded case, as fast as possible: no journal, no disk
// syncs (a benchmark case is thrown away), the three base tables, then the upgrade.
inline void CreateUpgradedCase(TDatenbank& db) {
  db.ExecSQL("PRAGMA journal_mode = OFF");
  db.ExecSQL("PRAGMA synchronous = OFF");
  db.ExecSQL(
      "CREATE TABLE RZ_Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT, "
      "profile_id_name TEXT, name TEXT, url TEXT, profile_type INTEGER, friends_loaded INTEGER, "
      "friends_have_to_load INTEGER)");
  db.ExecSQL(
      "CREATE TABLE RZ_Friendship (id INTEGER PRIMARY KEY AUTOINCREMENT, profile1_id INTEGER, "
      "profile2_id INTEGER)");
  db.ExecSQL("CREATE TABLE RZ_Project (option TEXT, text TEXT)");
  db.DBUpdate();
}

}  // namespace kvr::bench
