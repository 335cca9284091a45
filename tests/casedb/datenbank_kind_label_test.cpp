/*
 * Checks how ConvertFriendshipFlagsToString turns a set of friendship kinds into a label joined by
 * " | ". It runs first with no network wording loaded, then with short words set for the current
 * network. The second test sets a global naming table and current network, and resets both before
 * it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "casedb/datenbank.h"
#include "common/network_naming.h"

namespace kvr {
namespace {

using enum TFriendshipType;

struct LabelCase {
  TFriendshipTypeFlags kinds;
  std::string label;
};

TEST(ConvertFriendshipFlagsToString, WithoutWordingOnlyBlanksAndLetters) {
  // The exporter loads no wording, so both network words are empty.
  const LabelCase cases[] = {
      {{}, " "},
      {{FTFriend}, " "},
      {{FTFollower}, "  "},
      {{FTFriend, FTFollower}, " |  "},
      {{FTComment, FTReaction}, " c | r "},
      {{FTComment, FTQuote}, " c | c "},
      {{FTUserentry, FTPagelikes}, " m "},
      {{FTPagelikes}, ""},
      {TFriendshipTypeFlags::FromByte(0x7F), " |  | c | c | r | m "},
  };
  TDatenbank db;
  for (const auto& c : cases)
    EXPECT_EQ(db.ConvertFriendshipFlagsToString(c.kinds), c.label) << int{c.kinds.Bits()};
}

TEST(ConvertFriendshipFlagsToString, UsesShortWordsOfTheCurrentNetwork) {
  tNetworkNamingLanguage words;
  words.Twitter.following_short = "fol";
  words.Twitter.follower_short = "fr";
  // The same wording is stored under the empty, "en" and "de" keys, so any of these language
  // lookups finds it.
  const TNetworkNamingTable table = {{"", words}, {"en", words}, {"de", words}};
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(2);
  TDatenbank db;
  // An empty flag set still gets the following word, just as it gets " " when no wording is
  // loaded.
  EXPECT_EQ(db.ConvertFriendshipFlagsToString({}), "fol ");
  EXPECT_EQ(db.ConvertFriendshipFlagsToString({FTFriend, FTFollower, FTReaction}), "fol | fr | r ");
  // Resets the globals, so later tests see no wording and no pointer is kept to the table once it
  // goes out of scope.
  SetCurrentNetwork(0);
  SetNetworkNamingTable(nullptr);
}

}  // namespace
}  // namespace kvr
