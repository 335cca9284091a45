/*
 * Checks how visits are read back for one account or for all of them. Rows come in storing order
 * with their place, coordinates and address. Each visit type fills only the linked item of its own
 * kind. A chat visit whose message number is unknown still gets the stored message that has no
 * network ID. SetUp stores the visitor and the place profile that the visits refer to.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "casedb/content_fixture.h"
#include "common/datetime.h"

namespace kvr {
namespace {

class VisitReadTest : public testing::ContentCaseTest {
 protected:
  void SetUp() override {
    jane = AddProfile("1001", "jane");
    place = AddProfile("7007", "cafe", "Cafe");
  }
  // Only the account number is set, and that is enough for GetVisits to select this visitor's
  // rows.
  TSNUserData Jane() {
    TSNUserData user;
    user.UserIDNumber = "1001";
    return user;
  }
  int32_t jane = 0, place = 0;
};

TEST_F(VisitReadTest, VisitsComeInRowOrderWithTheirFields) {
  AddVisit({.uniqueID = 5,
            .visitor = "1001",
            .location = "7007",
            .seconds = 2'000,
            .latitude = 46.95,
            .longitude = 7.44,
            .address = "Main St 1"});
  // Visit 5 has the later time but comes first, so the list follows row order and not time.
  AddVisit({.uniqueID = 6, .visitor = "1001", .seconds = 1'000});
  AddVisit({.uniqueID = 7, .visitor = "2002", .seconds = 500});
  const TSNVisitList visits = db.GetVisits(Jane());
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].uniqueID, 5);
  EXPECT_EQ(visits[1].uniqueID, 6);
  EXPECT_EQ(visits[0].DBID, 1);
  EXPECT_EQ(visits[0].visitType, TSNVisitType::SNVTVisit);
  EXPECT_EQ(visits[0].visitorProfile.DBID, jane);
  EXPECT_EQ(visits[0].locationProfile.UserName, "Cafe");
  EXPECT_DOUBLE_EQ(visits[0].latitude, 46.95);
  EXPECT_DOUBLE_EQ(visits[0].longitude, 7.44);
  EXPECT_EQ(visits[0].address, "Main St 1");
  EXPECT_EQ(DateTimeToUnix(visits[0].timestamp), 2'000);  // not corrected
  // Without an account every stored visit is returned, including the one of account 2002.
  EXPECT_EQ(db.GetVisits().size(), 3u);
}

TEST_F(VisitReadTest, AccountWithoutVisitsGivesAnEmptyList) {
  AddVisit({.uniqueID = 5, .visitor = "1001"});
  TSNUserData nobody;
  // A quote in the account number must not break the lookup; no visit matches it.
  nobody.UserIDNumber = "o'neil";
  EXPECT_TRUE(db.GetVisits(nobody).empty());
}

TEST_F(VisitReadTest, EachVisitCarriesOnlyTheItemOfItsOwnKind) {
  AddPosting({.number = 30, .author = jane, .authorAccount = "1001", .title = "Posted"});
  AddComment(30, 0, 1, jane, "comment", 1);
  AddFoto({.number = 40, .owner = jane, .filename = "f.jpg"});
  AddChat({.uniqueID = 50, .group = place, .sender = jane, .message = "hi", .networkID = "n50"});
  AddVisit({.uniqueID = 1, .type = "SNVTPosting", .visitor = "1001", .posting = 30});
  // Visit 2 points at posting 31, which was never stored.
  AddVisit({.uniqueID = 2, .type = "SNVTPosting", .visitor = "1001", .posting = 31});
  AddVisit({.uniqueID = 3, .type = "SNVTMedia", .visitor = "1001", .media = 40});
  AddVisit({.uniqueID = 4, .type = "SNVTChat", .visitor = "1001", .chat = 50});
  // An unknown type string reads back as a plain visit that still carries its place.
  AddVisit({.uniqueID = 5, .type = "unknown", .visitor = "1001", .location = "7007"});
  const TSNVisitList visits = db.GetVisits(Jane());
  ASSERT_EQ(visits.size(), 5u);

  EXPECT_EQ(visits[0].visitType, TSNVisitType::SNVTPosting);
  EXPECT_EQ(visits[0].connectedPosting.Title, "Posted");
  EXPECT_EQ(visits[0].connectedPosting.comments.size(), 1u);
  // A posting that is not found leaves an empty one, not the one of the visit before.
  EXPECT_EQ(visits[1].connectedPosting.Title, "");
  EXPECT_EQ(visits[2].connectedMedia.Filename, "f.jpg");
  EXPECT_EQ(visits[2].connectedPosting.Title, "");
  EXPECT_EQ(visits[3].connectedChatmessage.text, "hi");
  EXPECT_EQ(visits[3].connectedMedia.Filename, "");
  EXPECT_EQ(visits[4].visitType, TSNVisitType::SNVTVisit);
  EXPECT_EQ(visits[4].locationProfile.DBID, place);
  EXPECT_EQ(visits[4].connectedChatmessage.text, "");
}

TEST_F(VisitReadTest, ChatVisitOfAMissingMessageFindsTheMessageWithoutNetworkID) {
  AddChat({.uniqueID = 50, .group = place, .sender = jane, .message = "no id"});
  // Message 99 does not exist; the visit gets the only stored message, which has no network ID.
  AddVisit({.uniqueID = 1, .type = "SNVTChat", .visitor = "1001", .chat = 99});
  const TSNVisitList visits = db.GetVisits(Jane());
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].connectedChatmessage.text, "no id");
}

}  // namespace
}  // namespace kvr
