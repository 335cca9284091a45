/*
 * Tests how a visit record is written to and read from JSON, its two text forms, its validity
 * rule, the visit-type words, list sorting and its unique id. Visit() builds a record with every
 * written field set, and most tests start from it and change one thing. VisitAt() builds records
 * that carry only an id and a time, for the sorting test. Expected strings are compared whole, so
 * any change in key order, number format or escaping fails a test.
 */
#include "records/visit_data.h"

#include <gtest/gtest.h>

#include "record_samples.h"
#include "records/timestamp_format.h"

namespace kvr {
namespace {

using testing::Profile;
using testing::ProfileJson;

// Also sets uniqueID, which the JSON does not carry, so a record read back from this one holds 0
// there (see the round-trip test).
TSNVisitData Visit() {
  TSNVisitData visit;
  visit.DBID = 4;
  visit.uniqueID = 77;
  visit.visitorProfile = Profile("Jane", "jane", "100", 2);
  visit.locationProfile = Profile("Cafe", "cafe", "200", 5);
  visit.visitType = TSNVisitType::SNVTVisit;
  visit.latitude = 52.520008;
  visit.longitude = -13.404954;
  visit.address = "Unter den Linden 1";
  visit.origin = "exif";
  // The timestamp is written as whole Unix seconds, so this value comes back as the string
  // "1700000000".
  visit.timestamp = UnixToDateTime(1700000000);
  return visit;
}

TSNVisitData VisitAt(TDateTime timestamp, int32_t dbid) {
  TSNVisitData visit;
  visit.DBID = dbid;
  visit.timestamp = timestamp;
  return visit;
}

// Keys come in a fixed order, with DBID under "id", and every number is written as a JSON string.
// The fourth key depends on visitType, and for SNVTVisit it is locationProfile.
TEST(TSNVisitData, WritesTheKeySetTheReaderAccepts) {
  EXPECT_EQ(Visit().toJSON(),
            R"({"id":"4","visitorProfile":)" + ProfileJson("Jane", "jane", "100", 2) +
                R"(,"visitType":"SNVTVisit","locationProfile":)" +
                ProfileJson("Cafe", "cafe", "200", 5) +
                R"(,"latitude":"52.520008","longitude":"-13.404954",)"
                R"("address":"Unter den Linden 1","origin":"exif","timestamp":"1700000000"})");
}

// The cases trace the number format. It uses at most 15 significant digits, so 1/3 gives fifteen
// 3s. Whole values drop any fraction (180.0 gives "180"). Very small values use a capital E (1e-7
// gives "1E-7"). The decimal mark is always a point.
TEST(TSNVisitData, CoordinatesAreShortestTextWithAPoint) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.1, "-0.1"},
      {179.5, "179.5"},
      {1e-7, "1E-7"},
      {180.0, "180"},
      {1.0 / 3, "0.333333333333333"},
      {48.1234567, "48.1234567"},
  };
  for (const auto& c : cases) {
    TSNVisitData visit = Visit();
    visit.latitude = c.value;
    visit.longitude = c.value;
    const TJSONObject object = visit.toJSONObject();
    EXPECT_EQ(object["latitude"], c.text);
    EXPECT_EQ(object["longitude"], c.text);
  }
}

// Each visit type writes exactly one connected item under its own key in the fourth slot. The
// other connected items are left out, so a copy read back holds them at their defaults.
TEST(TSNVisitData, EachConnectedKindGoesUnderItsKeyAndReadsBack) {
  TSNVisitData source = Visit();
  // Connected items carry times inside the signed 32-bit range their readers take.
  source.connectedPosting.PostingID = 7;
  source.connectedPosting.Timestamp = UnixToDateTime(1600000000);
  source.connectedPosting.Title = "Posted here";
  source.connectedPosting.Userdata = Profile("Jane", "jane", "100", 2);
  source.connectedMedia.PhotoID = 21;
  source.connectedMedia.Timestamp = UnixToDateTime(1600000001);
  source.connectedMedia.FotoType = TSNFotoType::FTTimelineFoto;
  source.connectedMedia.Album = "Trip";
  source.connectedChatmessage.UniqueIDNetwork = "42";
  source.connectedChatmessage.timestamp = UnixToDateTime(1600000002);
  source.connectedChatmessage.text = "I am here";

  struct Case {
    TSNVisitType type;
    std::string_view key;
  };
  const Case cases[] = {
      {TSNVisitType::SNVTVisit, "locationProfile"},
      {TSNVisitType::SNVTPosting, "connectedPosting"},
      {TSNVisitType::SNVTMedia, "connectedMedia"},
      {TSNVisitType::SNVTChat, "connectedChatmessage"},
  };
  for (const auto& c : cases) {
    source.visitType = c.type;
    const TJSONObject object = source.toJSONObject();
    std::vector<std::string> keys;
    // Keys are collected in written order, so this checks their order as well as which keys are
    // present.
    for (const auto& item : object.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "visitorProfile", "visitType",
                                              std::string(c.key), "latitude", "longitude",
                                              "address", "origin", "timestamp"}));

    TSNVisitData copy;
    // The copy starts empty, so every field it holds afterwards came from the JSON. Writing the
    // copy must give the same text again.
    copy.importJSON(source.toJSON());
    EXPECT_EQ(copy.toJSON(), source.toJSON()) << c.key;
    EXPECT_EQ(copy.visitType, c.type);
    EXPECT_EQ(copy.DBID, 4);
    EXPECT_TRUE(copy.visitorProfile.isEqual(source.visitorProfile));
    EXPECT_EQ(copy.latitude, 52.520008);
    EXPECT_EQ(copy.longitude, -13.404954);
    EXPECT_EQ(copy.address, "Unter den Linden 1");
    EXPECT_EQ(copy.origin, "exif");
    EXPECT_EQ(copy.timestamp, source.timestamp);
    EXPECT_EQ(copy.uniqueID, 0);
    switch (c.type) {
      case TSNVisitType::SNVTVisit:
        EXPECT_TRUE(copy.locationProfile.isEqual(source.locationProfile));
        EXPECT_EQ(copy.connectedPosting.PostingID, 0u);
        break;
      case TSNVisitType::SNVTPosting:
        EXPECT_EQ(copy.connectedPosting.Title, "Posted here");
        EXPECT_EQ(copy.locationProfile.UserID, "");
        break;
      case TSNVisitType::SNVTMedia:
        EXPECT_EQ(copy.connectedMedia.Album, "Trip");
        EXPECT_EQ(copy.connectedMedia.FotoType, TSNFotoType::FTTimelineFoto);
        break;
      case TSNVisitType::SNVTChat:
        EXPECT_EQ(copy.connectedChatmessage.text, "I am here");
        break;
    }
  }
}

TEST(TSNVisitData, HostileAddressRoundTripsWithExactEscapes) {
  TSNVisitData source = Visit();
  source.address = "\"<script>\" \\ /\x01\u00df\U0001F3E0";
  EXPECT_EQ(ToCompactJson(source.toJSONObject()["address"]),
            R"("\"<script>\" \\ \/\u0001\u00DF\uD83C\uDFE0")");
  TSNVisitData copy;
  copy.importJSON(source.toJSON());
  EXPECT_EQ(copy.address, source.address);
}

// A type value outside the enum writes an empty word but still puts the locationProfile key in the
// fourth slot. Reading an empty word gives SNVTVisit, which replaces the SNVTChat preset on the
// copy.
TEST(TSNVisitData, RawTypeWritesAnEmptyWordAndReadsBackAsAVisit) {
  TSNVisitData source = Visit();
  source.visitType = static_cast<TSNVisitType>(9);
  const TJSONObject object = source.toJSONObject();
  EXPECT_EQ(object["visitType"], "");
  EXPECT_TRUE(object.contains("locationProfile"));
  TSNVisitData copy;
  copy.visitType = TSNVisitType::SNVTChat;
  copy.importJSON(source.toJSON());
  EXPECT_EQ(copy.visitType, TSNVisitType::SNVTVisit);
  EXPECT_EQ(copy.locationProfile.UserID, "cafe");
  EXPECT_EQ(copy.origin, "exif");
}

// A comma in place of the point makes latitude unreadable. Fields read before it (id,
// locationProfile) are set, while latitude and every later field keep their old values.
TEST(TSNVisitData, ReaderStopsAtTheFirstFailure) {
  std::string json = Visit().toJSON();
  json.replace(json.find("52.520008"), 9, "52,520008");
  TSNVisitData visit;
  visit.latitude = 1;
  visit.address = "old";
  visit.importJSON(json);
  EXPECT_EQ(visit.DBID, 4);
  EXPECT_EQ(visit.locationProfile.UserID, "cafe");
  EXPECT_EQ(visit.latitude, 1);
  EXPECT_EQ(visit.address, "old");

  visit = TSNVisitData();
  // The type asks for a connectedMedia key that is absent, so reading stops there and latitude is
  // never read.
  visit.importJSON(R"({"id":"9","visitorProfile":{},"visitType":"SNVTMedia","latitude":"1"})");
  EXPECT_EQ(visit.DBID, 9);
  EXPECT_EQ(visit.visitType, TSNVisitType::SNVTMedia);
  EXPECT_EQ(visit.latitude, 0);

  visit = TSNVisitData();
  // Input that is not an object changes nothing. "12x" is not a whole integer, so the id stays 0.
  visit.importJSON("[]");
  visit.importJSON(R"({"id":"12x"})");
  EXPECT_EQ(visit.DBID, 0);
}

// A visit is valid when either coordinate is non-zero or the time is at or after UnixDateDelta
// (the 1970 start). A TDateTime of 0.0 lies before that start.
TEST(TSNVisitData, ValidWithACoordinateOrATimeFrom1970) {
  const TDateTime before1970 = EncodeDateTime(1969, 12, 31, 23, 59, 59);
  struct Case {
    double latitude, longitude;
    TDateTime timestamp;
    bool valid;
  };
  const Case cases[] = {
      {0, 0, before1970, false},   {0, 0, 0.0, false},          {0.1, 0, before1970, true},
      {0, -0.1, before1970, true}, {0, 0, UnixDateDelta, true}, {0, 0, UnixToDateTime(5), true},
  };
  for (const auto& c : cases) {
    TSNVisitData visit;
    visit.latitude = c.latitude;
    visit.longitude = c.longitude;
    visit.timestamp = c.timestamp;
    EXPECT_EQ(visit.isValide(), c.valid) << c.latitude << " " << c.longitude << " " << c.timestamp;
  }
}

// Words match only exactly: case and trailing spaces matter, and any other word gives SNVTVisit.
TEST(VisitTypeWords, ReadingAndWriting) {
  struct Case {
    std::string_view word;
    TSNVisitType type;
  };
  const Case cases[] = {
      {"SNVTVisit", TSNVisitType::SNVTVisit}, {"SNVTPosting", TSNVisitType::SNVTPosting},
      {"SNVTMedia", TSNVisitType::SNVTMedia}, {"SNVTChat", TSNVisitType::SNVTChat},
      {"", TSNVisitType::SNVTVisit},          {"snvtchat", TSNVisitType::SNVTVisit},
      {"SNVTChat ", TSNVisitType::SNVTVisit}, {"Posting", TSNVisitType::SNVTVisit},
  };
  for (const auto& c : cases) EXPECT_EQ(VisitTypeFromWord(c.word), c.type) << c.word;

  EXPECT_EQ(VisitTypeWord(TSNVisitType::SNVTMedia), "SNVTMedia");
  std::string word = "kept";
  // 4 is outside the four types, so VisitTypeToWord leaves the target string as it was.
  VisitTypeToWord(static_cast<TSNVisitType>(4), word);
  EXPECT_EQ(word, "kept");
  VisitTypeToWord(TSNVisitType::SNVTChat, word);
  EXPECT_EQ(word, "SNVTChat");
}

// CompareVisits works in whole seconds, so 200 ms and 700 ms of the same second compare equal.
// SortVisits keeps such equal visits in their input order, which puts id 1 before id 3.
TEST(VisitList, SortsFromEarliestToLatestKeepingEqualSeconds) {
  TSNVisitList list = {
      VisitAt(EncodeDateTime(2020, 5, 1, 12, 0, 0, 200), 1),
      VisitAt(EncodeDateTime(2019, 1, 1), 2),
      VisitAt(EncodeDateTime(2020, 5, 1, 12, 0, 0, 700), 3),
      VisitAt(EncodeDateTime(1901, 12, 14), 4),
      VisitAt(EncodeDateTime(2037, 1, 1), 5),
  };
  EXPECT_EQ(CompareVisits(list[0], list[2]), 0);
  EXPECT_LT(CompareVisits(list[1], list[0]), 0);
  EXPECT_GT(CompareVisits(list[0], list[1]), 0);
  // The result is the difference in seconds, first minus second: 10 - 3 = 7.
  EXPECT_EQ(CompareVisits(VisitAt(UnixToDateTime(10), 0), VisitAt(UnixToDateTime(3), 0)), 7);
  SortVisits(list);
  std::vector<int32_t> order;
  for (const auto& visit : list) order.push_back(visit.DBID);
  // 1901 and 2037 lie more than 2^31 seconds apart and still sort by time.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 2, 1, 3, 5}));
}

// Labels are padded so that every value starts in the same column, and each line ends with "\n".
TEST(TSNVisitData, MultilineTextHasSevenLabelledLines) {
  const TSNVisitData visit = Visit();
  EXPECT_EQ(visit.toText(true),
            "Visitor Profile:  Jane, jane, 100\n"
            "Location Profile: Cafe, cafe, 200\n"
            "Latitude:         52.520008\n"
            "Longitude:        -13.404954\n"
            "Address:          Unter den Linden 1\n"
            "Origin:           exif\n"
            "Timestamp:        " +
                formatTimestampUTC(visit.timestamp) + "\n");
}

// Fields are joined by commas, with a comma after the last one too. Origin is left out and zero
// coordinates print as "0".
TEST(TSNVisitData, SingleLineTextLeavesOutTheOrigin) {
  TSNVisitData visit = Visit();
  EXPECT_EQ(visit.toText(false),
            "Jane,jane,100,Cafe,cafe,200,52.520008,-13.404954,"
            "Unter den Linden 1," +
                formatTimestampUTC(visit.timestamp) + ",");
  visit = TSNVisitData();
  visit.origin = "exif";
  visit.timestamp = EncodeDateTime(2024, 5, 6, 7, 8, 9);
  // An empty record gives six empty profile fields, "0,0" for the coordinates and an empty
  // address.
  EXPECT_EQ(visit.toText(false), ",,,,,,0,0,," + formatTimestampUTC(visit.timestamp) + ",");
}

// The id depends only on the visitor, the location and the time, so putting the time at 1970 fixes
// the expected number.
TEST(TSNVisitData, UniqueIdFromVisitorPlaceAndTime) {
  TSNVisitData visit = Visit();
  visit.timestamp = UnixDateDelta;
  EXPECT_EQ(visit.getUniqueID(), 748274216);  // "100" "200" "0"
}

}  // namespace
}  // namespace kvr
