/*
 * Tests the network wording store. An installed table maps language codes to one word item per
 * network. SetCurrentNetwork picks the item by number, and the language of the latest
 * GetLanguageText call picks the table entry. The item is all empty when no table is installed or
 * the number names no network. The JSON tests pin nine string keys, written in a fixed order and
 * all required on reading.
 */
#include "common/network_naming.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "common/language.h"

namespace kvr {
namespace {

// Wording and network number are process-wide; every test leaves them as the program has
// them: no table, network 0, English.
class NetworkNaming : public ::testing::Test {
 protected:
  // The empty key returns nothing useful, but the lookup makes "en" current, which selects the
  // table entry.
  void SetUp() override { GetLanguageText("", "en"); }
  void TearDown() override {
    SetNetworkNamingTable(nullptr);
    SetCurrentNetwork(0);
    UseConfiguredLanguage();
  }
};

// Each field gets the tag plus its own name, so a result shows both its item and its field.
tNetworkNamingItem Words(const std::string& tag) {
  return {tag + " following", tag + " followings", tag + " following_short",
          tag + " follower",  tag + " followers",  tag + " follower_short",
          tag + " member",    tag + " members",    tag + " member_short"};
}

// Every item says which network and language it belongs to.
tNetworkNamingLanguage LanguageWords(const std::string& language) {
  return {
      Words(language + " Facebook"), Words(language + " Instagram"), Words(language + " Twitter"),
      Words(language + " Telegram"), Words(language + " VK"),        Words(language + " OK"),
      Words(language + " Youtube"),  Words(language + " TikTok"),    Words(language + " Generic")};
}

TEST_F(NetworkNaming, CurrentNetworkStartsAtZeroAndEveryWordIsEmpty) {
  EXPECT_EQ(CurrentNetwork(), 0);
  const tNetworkNamingItem item = getNetworkNamingItem();
  for (const std::string* word :
       {&item.following, &item.followings, &item.following_short, &item.follower, &item.followers,
        &item.follower_short, &item.member, &item.members, &item.member_short}) {
    EXPECT_EQ(*word, "");
  }
}

TEST_F(NetworkNaming, WithoutTableEveryNetworkHasEmptyWords) {
  for (int network : {0, 1, 2, 5, 9, 12, 255}) {
    SetCurrentNetwork(static_cast<uint8_t>(network));
    EXPECT_EQ(getFollowing(), "") << network;
    EXPECT_EQ(getFollowings(), "") << network;
    EXPECT_EQ(getFollowingShort(), "") << network;
    EXPECT_EQ(getFollower(), "") << network;
    EXPECT_EQ(getFollowers(), "") << network;
    EXPECT_EQ(getFollowerShort(), "") << network;
  }
}

// The numbers do not follow field order: 1 Facebook, 2 Twitter, 3 VK, 5 Instagram, 6 OK, 7 TikTok,
// 8 Youtube, 12 Telegram, with 9 and 11 both Generic. Other numbers give empty words without
// raising.
TEST_F(NetworkNaming, NetworkNumberSelectsTheItem) {
  const TNetworkNamingTable table = {{"en", LanguageWords("en")}};
  SetNetworkNamingTable(&table);
  struct Case {
    int network;
    std::string following;
  };
  const Case cases[] = {
      {1, "en Facebook following"},
      {2, "en Twitter following"},
      {3, "en VK following"},
      {5, "en Instagram following"},
      {6, "en OK following"},
      {7, "en TikTok following"},
      {8, "en Youtube following"},
      {9, "en Generic following"},
      {11, "en Generic following"},
      {12, "en Telegram following"},
      {0, ""},
      {4, ""},
      {10, ""},
      {13, ""},
      {255, ""},
  };
  for (const Case& c : cases) {
    SetCurrentNetwork(static_cast<uint8_t>(c.network));
    EXPECT_EQ(getNetworkNamingItem().following, c.following) << c.network;
  }
}

TEST_F(NetworkNaming, AccessorsReturnTheirOwnField) {
  const TNetworkNamingTable table = {{"en", LanguageWords("en")}};
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(3);
  EXPECT_EQ(getFollowing(), "en VK following");
  EXPECT_EQ(getFollowings(), "en VK followings");
  EXPECT_EQ(getFollowingShort(), "en VK following_short");
  EXPECT_EQ(getFollower(), "en VK follower");
  EXPECT_EQ(getFollowers(), "en VK followers");
  EXPECT_EQ(getFollowerShort(), "en VK follower_short");
  EXPECT_EQ(getNetworkNamingItem().members, "en VK members");
}

// The same network yields German words after the "de" lookup and English ones after a lookup
// without a language.
TEST_F(NetworkNaming, WordsFollowTheLanguageOfTheLastLookup) {
  const TNetworkNamingTable table = {{"en", LanguageWords("en")}, {"de", LanguageWords("de")}};
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(1);
  GetLanguageText("MainMenuFile", "de");
  EXPECT_EQ(getFollowers(), "de Facebook followers");
  GetLanguageText("MainMenuFile");
  EXPECT_EQ(getFollowers(), "en Facebook followers");
}

// Without an "en" entry, network 0 still reads empty, while a real network raises from the whole
// item and from single accessors alike.
TEST_F(NetworkNaming, LanguageMissingFromTheTableRaisesOnlyForASelectedNetwork) {
  const TNetworkNamingTable table = {{"de", LanguageWords("de")}};
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(0);
  EXPECT_EQ(getFollowing(), "");
  SetCurrentNetwork(2);
  EXPECT_THROW(getNetworkNamingItem(), EKVRError);
  EXPECT_THROW(getFollower(), EKVRError);
}

// Edits to the caller's table after installing do not show, so the store keeps its own copy;
// installing nullptr removes it.
TEST_F(NetworkNaming, InstalledTableIsACopy) {
  TNetworkNamingTable table = {{"en", LanguageWords("en")}};
  SetNetworkNamingTable(&table);
  table["en"].Twitter.follower = "changed afterwards";
  SetCurrentNetwork(2);
  EXPECT_EQ(getFollower(), "en Twitter follower");
  SetNetworkNamingTable(nullptr);
  EXPECT_EQ(getFollower(), "");
}

TEST(NetworkNamingItemJson, EmptyItemWritesNineEmptyStringsInOrder) {
  EXPECT_EQ(ToCompactJson(tNetworkNamingItem{}.toJson()),
            R"({"following":"","followings":"","following_short":"","follower":"",)"
            R"("followers":"","follower_short":"","member":"","members":"","member_short":""})");
}

TEST(NetworkNamingItemJson, FieldsGoToTheirOwnKeys) {
  const tNetworkNamingItem item{"a", "b", "c", "d", "e", "f", "g", "h", "\u00fc/"};
  EXPECT_EQ(ToCompactJson(item.toJson()),
            R"({"following":"a","followings":"b","following_short":"c","follower":"d",)"
            R"("followers":"e","follower_short":"f","member":"g","members":"h",)"
            R"("member_short":"\u00FC\/"})");
}

TEST(NetworkNamingItemJson, FromJsonReadsEveryKey) {
  tNetworkNamingItem item;
  item.fromJson(ParseJson(
      R"({"member_short":"i","following":"a","followings":"b","following_short":"c",)"
      R"("follower":"d","followers":"e","follower_short":"f","member":"g","members":"h"})"));
  EXPECT_EQ(item.following, "a");
  EXPECT_EQ(item.followings, "b");
  EXPECT_EQ(item.following_short, "c");
  EXPECT_EQ(item.follower, "d");
  EXPECT_EQ(item.followers, "e");
  EXPECT_EQ(item.follower_short, "f");
  EXPECT_EQ(item.member, "g");
  EXPECT_EQ(item.members, "h");
  EXPECT_EQ(item.member_short, "i");
}

// Fields are assigned as they are read: the three before the missing "follower" take new values,
// that field and those after it keep "old", and the message names the key in quotes.
TEST(NetworkNamingItemJson, MissingKeyRaisesAndKeepsTheFieldsReadBefore) {
  tNetworkNamingItem item{"old", "old", "old", "old", "old", "old", "old", "old", "old"};
  const TJSONObject input =
      ParseJson(R"({"following":"a","followings":"b","following_short":"c","followers":"e"})");
  try {
    item.fromJson(input);
    FAIL() << "no error for the missing key";
  } catch (const EKVRError& error) {
    EXPECT_NE(std::string(error.what()).find("\"follower\""), std::string::npos) << error.what();
  }
  EXPECT_EQ(item.following, "a");
  EXPECT_EQ(item.followings, "b");
  EXPECT_EQ(item.following_short, "c");
  EXPECT_EQ(item.follower, "old");
  EXPECT_EQ(item.followers, "old");
  EXPECT_EQ(item.member_short, "old");
}

// A number instead of text and an array instead of an object both raise.
TEST(NetworkNamingItemJson, NonTextValueRaises) {
  tNetworkNamingItem item;
  EXPECT_THROW(item.fromJson(ParseJson(R"({"following":1})")), EKVRError);
  EXPECT_THROW(item.fromJson(ParseJson(R"(["following"])")), EKVRError);
}

}  // namespace
}  // namespace kvr
