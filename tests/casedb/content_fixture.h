#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "casedb/datenbank.h"
#include "support/case_fixture.h"

namespace kvr::testing {

// Rows as the collecting application stores them; unset texts are stored as given (empty).
struct TPostingRow {
  int64_t number = 0;
  int64_t author = 0;  // RZ_Profiles_ID
  std::string authorAccount{};
  int64_t seconds = 0;
  std::string url{};
  std::string location{};
  std::string title{};
  std::string imageFiles{};
  std::string quotedHandle{};
  std::string quotedAccount{};
  std::string sourcecode{};
  std::string content{};
  std::string css{};
  int64_t styleID = 0;
  std::string networkID{};
  std::string videoURL{};
  std::string videoFile{};
  TSqlValue comments = nullptr;
  TSqlValue likes = nullptr;
  std::string tags = "[]";
  std::string quotedContent{};
};

struct TFotoRow {
  int64_t number = 0;
  int64_t owner = 0;
  std::string ownerAccount{};
  int64_t seconds = 0;
  std::string url{};
  std::string location{};
  std::string title{};
  std::string filename{};
  std::string album{};
  std::string sourcecode{};
  int64_t publisher = 0;
  std::string tags = "[]";
  TSqlValue timestampError = int64_t{0};
  std::string videoURL{};
  std::string videoFile{};
};

struct TChatRow {
  int64_t uniqueID = 0;
  int64_t group = 0;
  int64_t sender = 0;
  std::string message{};
  std::string image{};
  std::string video{};
  int64_t seconds = 0;
  std::string chatURL{};
  std::string linkURL{};
  std::string imageURL{};
  std::string videoURL{};
  std::string type = "CTGroupchat";
  std::string networkID{};
  TSqlValue parentID = std::string("-1");
};

struct TVisitRow {
  int64_t uniqueID = 0;
  std::string type = "SNVTVisit";
  std::string visitor{};
  std::string location = "0";
  int64_t seconds = 0;
  double latitude = 0;
  double longitude = 0;
  std::string address{};
  int64_t posting = 0;
  int64_t media = 0;
  int64_t chat = 0;
};

// Seconds since 1970 of a wall-clock time, as the case stores it.
int64_t StoredSeconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A case database upgraded to the current schema, opened in a fresh temp folder.
class ContentCaseTest : public ::testing::Test {
 protected:
  ContentCaseTest();

  // Returns the profile's DBID.
  int32_t AddProfile(const std::string& account, const std::string& handle,
                     const std::string& name = {});
  void AddPosting(const TPostingRow& row);
  // Returns the row id.
  int64_t AddComment(int64_t posting, int64_t answer, int64_t seconds, int64_t author,
                     const std::string& content, int64_t commentID,
                     const std::string& written = {});
  void AddReaction(int64_t item, int64_t profile, TSqlValue type, int64_t rootType = 0);
  void AddFoto(const TFotoRow& row);
  void AddChat(const TChatRow& row);
  void AddVisit(const TVisitRow& row);
  void Exec(const std::string& sql, const TSqlParams& params = {}) { db.ExecSQL(sql, params); }

  TTempDir dir;
  TDatenbank db;
};

// A case with the awkward rows real and hostile data hold: equal times, duplicated numbers,
// looping answer and parent links, raw and text-typed values, rows of unknown profiles.
class AwkwardContentTest : public ContentCaseTest {
 protected:
  void SetUp() override;

  std::vector<int32_t> profiles;  // the DBIDs of the six profiles
};

}  // namespace kvr::testing
