/*
 * Tests GetLanguageText, which looks a key up in a table of English and German texts and also
 * makes the requested language the process-wide current one. Plain rows return their stored text.
 * Composed rows splice in network words from the table given to SetNetworkNamingTable, for the
 * network set by SetCurrentNetwork, taken from the table entry of the lookup's own language. A row
 * with no text in the requested language gives the empty text and never falls back to English.
 */
#include "common/language.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/errors.h"
#include "common/network_naming.h"

namespace kvr {
namespace {

// Lookups set the process-wide language; tests with network words install them and put the
// program's state back: no wording table, network 0, English.
class LanguageText : public ::testing::Test {
 protected:
  // Runs even when an expectation fails midway, so a German language or a Twitter network from one
  // test cannot leak into the next.
  void TearDown() override {
    SetNetworkNamingTable(nullptr);
    SetCurrentNetwork(0);
    UseConfiguredLanguage();
  }
};

// One expected lookup: the key, the text expected with no language argument and the text expected
// with "de"; an empty string means the row has no text in that language.
struct Row {
  std::string key, english, german;
};

TEST_F(LanguageText, WithoutLanguageTheTextIsEnglish) {
  EXPECT_EQ(GetLanguageText("GraphDotExportCancelButton"), "Cancel");
  EXPECT_EQ(CurrentLanguage(), "en");
  EXPECT_EQ(GetLanguageText("MainMenuHelpAbout"), "Information");
  EXPECT_EQ(GetLanguageText("btnGraphcontrolFitscreen"), "Fitscreen");
}

// The second call has no language argument and switches back to English instead of keeping the
// "de" set by the first call.
TEST_F(LanguageText, GermanLookupSetsTheLanguageUntilTheNextLookupWithout) {
  EXPECT_EQ(GetLanguageText("GraphDotExportCancelButton", "de"), "Abbruch");
  EXPECT_EQ(CurrentLanguage(), "de");
  EXPECT_EQ(GetLanguageText("GraphDotExportCancelButton"), "Cancel");
  EXPECT_EQ(CurrentLanguage(), "en");
}

TEST_F(LanguageText, UseConfiguredLanguageEndsAnotherLanguageWithoutALookup) {
  GetLanguageText("MainMenuFile", "fr");
  UseConfiguredLanguage();
  EXPECT_EQ(CurrentLanguage(), "en");
}

// Language codes must match exactly, so case variants, trailing blanks and region suffixes are
// unknown languages that give "" for every key, yet each still becomes the current language.
TEST_F(LanguageText, OtherLanguageCodesGiveTheEmptyText) {
  for (const char* language : {"EN", "De", "fr", "en ", "eng", "de-DE"}) {
    for (const char* key : {"GraphDotExportCancelButton", "MainMenuFile", "TroubleshootingTitle"}) {
      EXPECT_EQ(GetLanguageText(key, language), "") << key << " in " << language;
    }
    EXPECT_EQ(CurrentLanguage(), language);
  }
}

// The stored keys mix casings ("btnGraphcontrolFitscreen" against "BtnGraphControlUseBoxes"), so
// each key must be spelled as stored; wrong case, prefixes, padding and the empty key give ""
// rather than raising.
TEST_F(LanguageText, KeysAreComparedExactly) {
  for (const char* key : {"graphDotExportTitle", "GRAPHDOTEXPORTTITLE", "GraphDotExportTitle ",
                          " GraphDotExportTitle", "GraphDotExport", "", "NoSuchKey",
                          "BtnGraphcontrolFitscreen", "btnGraphControlUseBoxes"}) {
    EXPECT_EQ(GetLanguageText(key), "") << '"' << key << '"';
    EXPECT_EQ(GetLanguageText(key, "de"), "") << '"' << key << '"';
  }
  EXPECT_EQ(GetLanguageText("GraphDotExportTitle"), "Graph Export");
  EXPECT_EQ(GetLanguageText("BtnGraphControlUseBoxes"), "Nodes as boxes");
}

TEST_F(LanguageText, RowsWithOneLanguageHaveNoFallback) {
  EXPECT_EQ(GetLanguageText("TSNPostingData_UserProfilePictureURL"), "Profile picture");
  EXPECT_EQ(GetLanguageText("TSNPostingData_UserProfilePictureURL", "de"), "");
  EXPECT_EQ(GetLanguageText("TSNUserData_UserProfilePictureURL"), "");
  EXPECT_EQ(GetLanguageText("TSNUserData_UserProfilePictureURL", "de"), "Profilbild");
}

// The texts the exporter and its dialogs show, and the other rows with a fixed wording.
TEST_F(LanguageText, NamedRowsReadAsStored) {
  // The expected strings copy the stored wording character for character, so any change to a row's
  // text must be mirrored here.
  const Row rows[] = {
      {"GraphFormEdgeTypeComment", "comment", "Kommentar"},
      {"GraphFormEdgeTypeReaction", "reaction / like", "Reaction / Like"},
      {"GraphDotExportTitle", "Graph Export", "Graph Export"},
      {"GraphDotExportFilename", "Export directory:", "Exportverzeichnis:"},
      {"GraphDotExportSavebutton", "Save", "Speichern"},
      {"GraphDotExportCancelButton", "Cancel", "Abbruch"},
      {"GraphFormExportSuccessfull", "The export process has been successully finished.",
       "Der Export wurde erfolgreich durchgef\u00fchrt."},
      {"GeneralConnectionReaction", "reaction/like", "Reaction/Like"},
      {"GeneralConnectionComment", "comment", "Kommentar"},
      {"GeneralConnectionManually", "manually", "manuell"},
      {"NewCaseFormTitleNewCase", "New Case", "Neuen Fall erstellen"},
      {"NewCaseFormTitleCaseName", "Case Name", "Fallbezeichnung"},
      {"NewCaseFormInfoCaseName", "Give a distinct case name for the KVR case",
       "Geben Sie eine eindeutige Fallbezeichnung ein."},
      {"NewCaseFormTitleExaminerName1", "Examiner Name", "Sachbearbeiter"},
      {"NewCaseFormInfoExaminerName", "Give the examiners name for the KVR case",
       "Geben Sie den Name des verantwortlichen Sachbearbeiters ein"},
      {"NewCaseFormTitleCaseNo", "Case Number", "Aktenzeichen"},
      {"NewCaseFormInfoCaseNo", "Give a unique case number",
       "Geben Sie das Aktenzeichen der Sicherung ein."},
      {"MainMenuHelpAbout", "Information", "Informationen"},
      {"btnGraphcontrolFitscreen", "Fitscreen", "Graph einpassen."},
      {"GraphFormEdgeTypeUser", "manual connetcion", "Manuelle Verbindung"},
      {"BatchHeaderTools", "", ""},
      {"TroubleshootingSubTitle", "Corrective Maintenance", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetLanguageText(row.key), row.english) << row.key;
    EXPECT_EQ(GetLanguageText(row.key, "de"), row.german) << row.key;
  }
}

// With no network set the network words are empty and only the fixed pieces remain, blanks
// included.
TEST_F(LanguageText, ComposedRowsWithoutNetworkKeepTheFixedPieces) {
  // Worked example: OptionsFormFollowerItem2 reads "Load  and " with two blanks, because both
  // network words are empty while the blanks around them stay.
  const Row rows[] = {
      {"MainMenuAquireSaveFriends", "Save ", "Speichere "},
      {"MainLVStatusRowFriends", "", ""},
      {"OptionsFormUpdateItem1", "Check all contacts ", "\u00dcberpr\u00fcfe alle "},
      {"OptionsFormUpdateItem2", "Check unknown contacts", "\u00dcberpr\u00fcfe neue/unbekannten "},
      {"OptionsFormLargeAccountItem1", "Parse all accounts", "Speichere alle "},
      {"OptionsFormFollowerItem1", "Load ", "Speicher "},
      {"OptionsFormFollowerItem2", "Load  and ", "Speicher  und "},
      {"OptionsFormCheckboxProfilepictures",
       "Save profile pictures (connections, reactions, comments)",
       "Profilbilder sichern (, Reactions/Likes, Kommentare)"},
      {"OptionsFormTimelineAnnotatorsAsFriends", "Save annotators  as contact",
       "Speichere Kommentierer als "},
      {"OptionsFormTimelineLikersAsFriends", "Save likers as contact", "Speichere \"Liker\" als "},
      {"GraphFormEdgeTypeFriendship", "", ""},
      {"GraphFormEdgeTypeFollower", "", ""},
      {"GraphFormDialogSubmitYes", "Submit the selected Nodes and their contacts",
       "Speichere die ausgew\u00e4hlten Accounts und deren "},
      {"DataexplorerContextGrabFriends", "Grab contacts", "Speichere "},
      {"DataexplorerContextShowFriends", "Show contacts", "Zeige "},
      {"UserdashboardSavedFriends", "Saved ", ""},
      {"UserdashboardSavedFollower", "Saved ", ""},
      {"GeneralConnectionFriendship", "", ""},
      {"GeneralConnectionAbo", "", ""},
      {"GeneralFriends", "", ""},
      {"ContentAnalyticsShowfriends", "Show contacts", "Zeige "},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetLanguageText(row.key), row.english) << row.key;
    EXPECT_EQ(GetLanguageText(row.key, "de"), row.german) << row.key;
  }
}

// Fields go in the order following, followings, following_short, follower, followers,
// follower_short, member, members, member_short; only the four main words vary.
tNetworkNamingItem Words(const std::string& following, const std::string& followings,
                         const std::string& follower, const std::string& followers) {
  return {following, followings, "short", follower, followers, "short", "m", "ms", "m"};
}

// Only the Twitter item is filled, so every other network's words stay empty. The German followers
// word differs from the follower word, so a test can tell which of the two a row uses.
TNetworkNamingTable TwitterWording() {
  TNetworkNamingTable table;
  table["en"].Twitter = Words("following", "followings", "follower", "followers");
  table["de"].Twitter = Words("Gefolgter", "Gefolgte", "Follower", "Follower (alle)");
  return table;
}

// Network 2 selects the Twitter item. Each language picks its own word:
// GraphFormEdgeTypeFriendship uses the singular in English but the plural "Gefolgte" in German,
// and UserdashboardSavedFollower gives "Saved follower" in English but only "Follower (alle)" in
// German.
TEST_F(LanguageText, ComposedRowsTakeTheNetworkWordsOfTheirLanguage) {
  const TNetworkNamingTable table = TwitterWording();
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(2);
  const Row rows[] = {
      {"OptionsFormFollowerItem2", "Load followings and followers",
       "Speicher Gefolgte und Follower"},
      {"GraphFormEdgeTypeFriendship", "following", "Gefolgte"},
      {"GraphFormEdgeTypeFollower", "follower", "Follower"},
      {"GeneralConnectionFriendship", "following", "Gefolgter"},
      {"UserdashboardSavedFollower", "Saved follower", "Follower (alle)"},
      {"OptionsFormCheckboxProfilepictures",
       "Save profile pictures (connections, reactions, comments)",
       "Profilbilder sichern (Gefolgte, Reactions/Likes, Kommentare)"},
      {"OptionsFormUpdateItem1", "Check all contacts ", "\u00dcberpr\u00fcfe alle Gefolgte"},
      {"GraphFormEdgeTypeReaction", "reaction / like", "Reaction / Like"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetLanguageText(row.key), row.english) << row.key;
    EXPECT_EQ(GetLanguageText(row.key, "de"), row.german) << row.key;
  }
}

// No composed text is cached: changing the network between lookups changes the result right away.
TEST_F(LanguageText, ComposedRowsAreEvaluatedAtEachLookup) {
  const TNetworkNamingTable table = TwitterWording();
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(2);
  EXPECT_EQ(GetLanguageText("MainMenuAquireSaveFriends"), "Save followings");
  SetCurrentNetwork(1);  // no Facebook words in the table: empty
  EXPECT_EQ(GetLanguageText("MainMenuAquireSaveFriends"), "Save ");
  SetCurrentNetwork(0);
  EXPECT_EQ(GetLanguageText("MainMenuAquireSaveFriends"), "Save ");
}

// The table has no "en" entry, so only the English lookup of a composed row raises; a plain row
// and the German lookup still work.
TEST_F(LanguageText, NetworkWithoutWordingInTheLanguageRaisesForComposedRowsOnly) {
  TNetworkNamingTable table;
  table["de"].Twitter = Words("Gefolgter", "Gefolgte", "Follower", "Follower");
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(2);
  EXPECT_THROW(GetLanguageText("GraphFormEdgeTypeFriendship"), EKVRError);
  EXPECT_EQ(GetLanguageText("GraphFormEdgeTypeComment"), "comment");
  EXPECT_EQ(GetLanguageText("GraphFormEdgeTypeFriendship", "de"), "Gefolgte");
}

// The window and the export look texts up from different threads: a composed text must still
// carry the words of its own language.
TEST_F(LanguageText, ConcurrentLookupsKeepTheirLanguage) {
  const TNetworkNamingTable table = TwitterWording();
  SetNetworkNamingTable(&table);
  SetCurrentNetwork(2);
  // Counts wrong results from both threads, hence atomic.
  std::atomic<int> wrong{0};
  std::atomic<int> ready{0};
  const auto lookUp = [&](const char* language, const std::string& expected) {
    // Both threads start together so that their lookups interleave.
    ++ready;
    while (ready.load() < 2) {
    }
    // Many lookups per thread make it likely that, if one thread's language could reach the
    // other's composed text, some result would show it.
    for (int i = 0; i < 300000; ++i) {
      if (GetLanguageText("OptionsFormFollowerItem2", language) != expected) ++wrong;
    }
  };
  std::thread english(lookUp, "en", "Load followings and followers");
  std::thread german(lookUp, "de", "Speicher Gefolgte und Follower");
  english.join();
  german.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kvr
