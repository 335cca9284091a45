/*
 * Checks the built-in interface text table against its data file and against rules its texts keep.
 * Each row has a key and an English and a German TTextCell. A cell is a run of TTextPieces in one
 * shared array; each piece is either literal text or a network word filled in when the text is
 * looked up. AsWritten turns a cell back into the data file's escaped form, so the table can be
 * compared with the file row for row. KeysWhere looks texts up through GetLanguageText and returns
 * to the configured language afterwards. Other tests pin the exact sets of rows that are empty or
 * absent, that take network words, that break lines, that carry markup or that have blanks at an
 * edge.
 */
#include "common/language_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/language.h"
#include "common/network_naming.h"
#include "common/regex.h"
#include "common/unicode.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

// The rows of the data file the build turns into the table, cells as written there.
struct TFileRow {
  std::string key, english, german;
};

// Trailing CRs, empty lines and '#' lines are skipped, and the first line left is the header. Each
// row is split at its first two tabs, and the German cell takes everything after the second tab.
std::vector<TFileRow> FileRows() {
  std::istringstream in(testing::ReadFile(KVR_INTERFACE_TEXTS_TSV));
  std::vector<TFileRow> rows;
  bool headerSeen = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (!headerSeen) {  // key, en, de
      headerSeen = true;
      continue;
    }
    const size_t english = line.find('\t');
    const size_t german = line.find('\t', english + 1);
    rows.push_back({line.substr(0, english), line.substr(english + 1, german - english - 1),
                    line.substr(german + 1)});
  }
  return rows;
}

// The names written between braces in the data file, as in "{followers}". None has no name.
std::string_view WordName(TNetworkWord word) {
  switch (word) {
    case TNetworkWord::Following:
      return "following";
    case TNetworkWord::Followings:
      return "followings";
    case TNetworkWord::Follower:
      return "follower";
    case TNetworkWord::Followers:
      return "followers";
    case TNetworkWord::None:
      break;
  }
  return {};
}

// first and count select the cell's run in the shared pieces array.
std::span<const TTextPiece> PiecesOf(const TTextCell& cell) {
  return InterfaceTextPieces().subspan(cell.first, cell.count);
}

// A cell of the built table written back the way the data file writes it.
std::string AsWritten(const TTextCell& cell) {
  // An absent cell is written "\-", which tells it apart from a present but empty cell, which is
  // written as nothing.
  if (!cell.present) return "\\-";
  std::string text;
  for (const TTextPiece& piece : PiecesOf(cell)) {
    if (piece.word != TNetworkWord::None) {
      text += "{" + std::string(WordName(piece.word)) + "}";
      continue;
    }
    // Literal braces are escaped so they cannot be read as network words.
    for (const char c : piece.text) {
      switch (c) {
        case '\\':
          text += "\\\\";
          break;
        case '\r':
          text += "\\r";
          break;
        case '\n':
          text += "\\n";
          break;
        case '\t':
          text += "\\t";
          break;
        case '{':
          text += "\\{";
          break;
        case '}':
          text += "\\}";
          break;
        default:
          text += c;
      }
    }
  }
  // Only a blank at the very start or end is written "\s", so " a b " becomes "\sa b\s".
  if (!text.empty() && text.front() == ' ') text.replace(0, 1, "\\s");
  if (!text.empty() && text.back() == ' ') text.replace(text.size() - 1, 1, "\\s");
  return text;
}

size_t WordCount(const TTextCell& cell) {
  size_t words = 0;
  // Each word piece adds one through the bool-to-size_t conversion.
  for (const TTextPiece& piece : PiecesOf(cell)) words += piece.word != TNetworkWord::None;
  return words;
}

// Keys whose text in the language satisfies the test, as the exporter looks them up.
template <typename Test>
std::set<std::string> KeysWhere(std::string_view language, Test test) {
  std::set<std::string> keys;
  for (const TTextRow& row : InterfaceTextRows()) {
    // Texts are looked up by key and language code, as the exporter does.
    if (test(GetLanguageText(row.key, language))) keys.emplace(row.key);
  }
  // The language is set back so later lookups use the configured one.
  UseConfiguredLanguage();
  return keys;
}

bool HasPiece(const TTextCell& cell, bool wordPiece) {
  for (const TTextPiece& piece : PiecesOf(cell)) {
    // true when any piece is a network word (wordPiece true) or any piece is literal text
    // (wordPiece false).
    if ((piece.word != TNetworkWord::None) == wordPiece) return true;
  }
  return false;
}

// The program holds the data file row for row: a table built from a stale file or turned
// wrong by the generator shows here.
TEST(InterfaceTextTable, IsTheDataFileRowForRow) {
  const std::vector<TFileRow> file = FileRows();
  const auto table = InterfaceTextRows();
  // This is an ASSERT, so the loop below never indexes past either list.
  ASSERT_EQ(table.size(), file.size());
  for (size_t i = 0; i < file.size(); ++i) {
    EXPECT_EQ(table[i].key, file[i].key) << "row " << i;
    EXPECT_EQ(AsWritten(table[i].english), file[i].english) << file[i].key;
    EXPECT_EQ(AsWritten(table[i].german), file[i].german) << file[i].key;
  }
}

// A key listed twice would hide its second row from every lookup.
TEST(InterfaceTextTable, KeysAreDistinctIdentifiers) {
  std::set<std::string_view> keys;
  for (const TTextRow& row : InterfaceTextRows()) {
    // insert reports false for a key that is already in the set.
    EXPECT_TRUE(keys.insert(row.key).second) << row.key << " twice";
    EXPECT_EQ(row.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789_"),
              std::string_view::npos)
        << row.key;
  }
  // The row count is pinned, so an added or lost row fails here.
  EXPECT_EQ(keys.size(), 786u);  // the collecting application's whole interface
}

// A lookup fills in the network words only: a printf-style or numbered placeholder would reach
// the user as written. Where both languages take network words, they take as many.
TEST(InterfaceTextTable, NetworkWordsAreTheOnlyPlaceholders) {
  // The regex matches printf-style conversions such as "%s" or "%5.2f", numbered ones such as
  // "%1", "{0}" and "$1".
  const TRegex placeholder(R"(%[-+#0]*[0-9]*(\.[0-9]+)?[sdiuxXfgcp]|%[0-9]|\{[0-9]+\}|\$[0-9])",
                           TRegex::None);
  for (const TTextPiece& piece : InterfaceTextPieces()) {
    placeholder.ForEachMatch(piece.text, [&](const TRegex::TMatch& match) {
      ADD_FAILURE() << "placeholder " << match.whole << " in \"" << piece.text << '"';
    });
  }
  for (const TTextRow& row : InterfaceTextRows()) {
    const size_t english = WordCount(row.english), german = WordCount(row.german);
    // Rows where only one language takes network words are skipped, because German composes more
    // rows than English.
    if (english > 0 && german > 0) {
      EXPECT_EQ(english, german) << row.key;
    }
  }
}

TEST(InterfaceTextTable, EachLanguageLacksExactlyOneRow) {
  std::vector<std::string_view> withoutEnglish, withoutGerman;
  for (const TTextRow& row : InterfaceTextRows()) {
    if (!row.english.present) withoutEnglish.push_back(row.key);
    if (!row.german.present) withoutGerman.push_back(row.key);
  }
  EXPECT_EQ(withoutEnglish, std::vector<std::string_view>{"TSNUserData_UserProfilePictureURL"});
  EXPECT_EQ(withoutGerman, std::vector<std::string_view>{"TSNPostingData_UserProfilePictureURL"});
}

// Only the rows stated empty are empty, even with every network word filled in.
TEST(InterfaceTextTable, OnlyTheStatedRowsAreEmpty) {
  TNetworkNamingTable table;
  // All nine network words are set to "w" in both languages and network 9 is selected, so a row
  // that comes out empty has empty text of its own.
  table["en"].Generic = {"w", "w", "w", "w", "w", "w", "w", "w", "w"};
  table["de"].Generic = table["en"].Generic;
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(9);
  const auto isEmpty = [](const std::string& text) { return text.empty(); };
  const auto emptyEnglish = KeysWhere("en", isEmpty);
  const auto emptyGerman = KeysWhere("de", isEmpty);
  // The global naming table and network are reset so other tests see the defaults.
  SetNetworkNamingTable(nullptr);
  SetCurrentNetwork(0);
  EXPECT_EQ(emptyEnglish,
            (std::set<std::string>{"BatchHeaderTools", "TSNUserData_UserProfilePictureURL"}));
  // Each language's absent row also reads as empty text. German has one extra row that is present
  // but empty.
  EXPECT_EQ(emptyGerman,
            (std::set<std::string>{"BatchHeaderTools", "TSNPostingData_UserProfilePictureURL",
                                   "TroubleshootingSubTitle"}));
}

TEST(InterfaceTextTable, ComposedRowsAreTheNetworkWordedOnes) {
  std::set<std::string> english, german;
  for (const TTextRow& row : InterfaceTextRows()) {
    if (HasPiece(row.english, true)) english.emplace(row.key);
    if (HasPiece(row.german, true)) german.emplace(row.key);
  }
  const std::set<std::string> bothLanguages = {"MainMenuAquireSaveFriends",
                                               "MainLVStatusRowFriends",
                                               "OptionsFormFollowerItem1",
                                               "OptionsFormFollowerItem2",
                                               "GraphFormEdgeTypeFriendship",
                                               "GraphFormEdgeTypeFollower",
                                               "UserdashboardSavedFriends",
                                               "UserdashboardSavedFollower",
                                               "GeneralConnectionFriendship",
                                               "GeneralConnectionAbo",
                                               "GeneralFriends"};
  std::set<std::string> germanOnly = {"OptionsFormUpdateItem1",
                                      "OptionsFormUpdateItem2",
                                      "OptionsFormLargeAccountItem1",
                                      "OptionsFormCheckboxProfilepictures",
                                      "OptionsFormTimelineAnnotatorsAsFriends",
                                      "OptionsFormTimelineLikersAsFriends",
                                      "GraphFormDialogSubmitYes",
                                      "DataexplorerContextGrabFriends",
                                      "DataexplorerContextShowFriends",
                                      "ContentAnalyticsShowfriends"};
  EXPECT_EQ(english, bothLanguages);
  // German takes network words in the eleven shared rows and in ten rows of its own.
  germanOnly.insert(bothLanguages.begin(), bothLanguages.end());
  EXPECT_EQ(german, germanOnly);
}

// As the exporter sees them (no network words), 17 English and 15 German texts begin or end
// with a blank.
TEST(InterfaceTextTable, BlanksAtTheEdgesAreKept) {
  const auto hasEdgeBlank = [](const std::string& text) {
    return !text.empty() && (text.front() == ' ' || text.back() == ' ');
  };
  const auto english = KeysWhere("en", hasEdgeBlank);
  const auto german = KeysWhere("de", hasEdgeBlank);
  EXPECT_EQ(english.size(), 17u);
  EXPECT_EQ(german.size(), 15u);
  EXPECT_TRUE(english.count("OptionsFormUpdateItem1"));
  EXPECT_TRUE(english.count("OptionsFormFollowerItem2"));
  EXPECT_TRUE(german.count("OptionsFormTimelineLikersAsFriends"));
}

TEST(InterfaceTextTable, LineBreaksAreCrLfInTheStatedRowsOnly) {
  const auto hasCrLf = [](const std::string& text) {
    return text.find("\r\n") != std::string::npos;
  };
  const std::set<std::string> english = {
      "DataexplorerFilterNames", "Passwortmanager_Description_NewPassoword",
      "Passwortmanager_Description_EnterPassword", "Passwortmanager_Error2",
      "KVRConfig_MaxPostingReactionLabel"};
  // German has one more row with a CR LF than English.
  std::set<std::string> german = english;
  german.emplace("Passwortmanager_Error3");
  EXPECT_EQ(KeysWhere("en", hasCrLf), english);
  EXPECT_EQ(KeysWhere("de", hasCrLf), german);
  // No bare CR or LF and no other control character anywhere.
  const auto hasStrayControl = [](const std::string& text) {
    std::string rest = text;
    // Every CR LF pair is dropped first, so a lone CR, a lone LF, a tab or any other byte below
    // 0x20 is what remains to be found.
    for (size_t at; (at = rest.find("\r\n")) != std::string::npos;) rest.erase(at, 2);
    for (const char c : rest) {
      if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
  };
  EXPECT_EQ(KeysWhere("en", hasStrayControl), std::set<std::string>{});
  EXPECT_EQ(KeysWhere("de", hasStrayControl), std::set<std::string>{});
}

TEST(InterfaceTextTable, MarkupOnlyInTheLabelsThatRenderIt) {
  const std::set<std::string> markupRows = {"PostingExplorerHeaderNo",
                                            "PostingExplorerHeaderDate",
                                            "PostingExplorerHeaderContent",
                                            "PostingExplorerHeaderComments",
                                            "PostingExplorerHeaderReactions",
                                            "PostingExplorerHeaderURL",
                                            "ProfileManagerNewUsernameinfoFacebook",
                                            "ProfileManagerNewUsernameinfoInstagram",
                                            "ProfileManagerNewUsernameinfoTwitter",
                                            "ProfileManagerNewUsernameinfoVKontakte",
                                            "ProfileManagerNewUsernameinfoXing",
                                            "ProfileManagerNewUsernameinfoOK",
                                            "ProfileManagerNewUsernameinfoTikTOk",
                                            "TroubleshootingInfoLevel1",
                                            "TroubleshootingInfoLevel2",
                                            "TroubleshootingInfoLevel3",
                                            "DataexplorerFlagInfo"};
  // This guards the list itself, so a name left out of it shows here.
  ASSERT_EQ(markupRows.size(), 17u);
  const auto hasAngle = [](const std::string& text) {
    return text.find_first_of("<>") != std::string::npos;
  };
  EXPECT_EQ(KeysWhere("en", hasAngle), markupRows);
  EXPECT_EQ(KeysWhere("de", hasAngle), markupRows);
  // Every tag is FONT, B or BR: once they are gone no angle bracket is left. Both languages
  // open and close the same tags in the same order.
  const TRegex tags(R"(</?(FONT|B|BR)(\s[^<>]*)?>)", TRegex::None);
  // Only the tag names, such as "<FONT" or "</B", are collected, so the two languages are compared
  // by tag kind and order, not by attributes.
  const TRegex tagNames(R"(</?[A-Za-z]+)", TRegex::None);
  for (const auto& key : markupRows) {
    std::map<std::string, std::vector<std::string>> opened;  // tag names by language
    for (const char* language : {"en", "de"}) {
      const std::string text = GetLanguageText(key, language);
      const std::string plain = tags.RemoveAll(text);
      // Each listed row has at least one tag to remove.
      EXPECT_NE(plain, text) << key << " in " << language;
      EXPECT_EQ(plain.find_first_of("<>"), std::string::npos) << key << " in " << language;
      tagNames.ForEachMatch(
          text, [&](const TRegex::TMatch& match) { opened[language].emplace_back(match.whole); });
    }
    EXPECT_EQ(opened["en"], opened["de"]) << key;
  }
  UseConfiguredLanguage();
}

TEST(InterfaceTextTable, TextsAreWellFormedUtf8WithGermanLetters) {
  const auto malformed = [](const std::string& text) { return !IsValidUtf8(text); };
  EXPECT_EQ(KeysWhere("en", malformed), std::set<std::string>{});
  EXPECT_EQ(KeysWhere("de", malformed), std::set<std::string>{});
  // German words are written with their letters, not transcribed.
  const auto transcribed = [](const std::string& text) {
    // ASCII spellings of German letters that the German texts must not contain.
    for (const char* word : {"oeffn", "schliess", "Ueber", "ueber", "Loesch", "loesch", "waehl",
                             "Aender", "aender", "fuer", "Groe", "moecht"}) {
      if (text.find(word) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_EQ(KeysWhere("de", transcribed), std::set<std::string>{});
  // These two lookups show that the texts use the letters themselves.
  EXPECT_EQ(GetLanguageText("MainMenuFileClose", "de"), "Fall schlie\u00dfen");
  EXPECT_EQ(GetLanguageText("DataexplorerContextDeleteProfile", "de"), "Profil l\u00f6schen");
  UseConfiguredLanguage();
}

}  // namespace
}  // namespace kvr
