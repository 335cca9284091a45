/*
 * Exercises the profile record TSNUserData, built around Jane(), a fully filled profile whose
 * exact text is JaneJson, so most tests change one thing and compare against it. Writing covers
 * the eight string-valued keys, clearing, escaping and the profile-picture path. Reading through
 * importJSON goes key by key and stops at the first missing one; it leaves the record untouched
 * when nothing usable is found. Further tests cover validity, equality, derived identifiers,
 * saving and loading files, TSNUserdetails, and case-folding comparison and lookup over a
 * TSNUserList.
 */
#include "records/user_data.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "support/case_fixture.h"

namespace kvr {
namespace {

TSNUserData Jane() {
  TSNUserData user;
  user.DBID = 5;
  user.UserName = "Jane Doe";
  user.UserID = "jane.doe";
  user.UserIDNumber = "100";
  user.UserURL = "https://example.com/jane.doe";
  user.ProfileType = 1;
  user.User_Hometown = "Hamburg";
  user.User_CurrentCity = "Berlin";
  user.UserProfilePictureURL = "https://example.com/jane.jpg";
  user.Note = "seen twice";
  user.phone = "+49 30 1234";
  user.EdgeCount = 17;
  return user;
}

// Every value is a string, including id and usertype, and slashes are escaped as \/. The picture
// URL, note, phone and EdgeCount do not appear.
constexpr std::string_view JaneJson =
    R"({"id":"5","username":"Jane Doe","userid1":"jane.doe","userid2":"100",)"
    R"("userurl":"https:\/\/example.com\/jane.doe","usertype":"1","hometown":"Hamburg",)"
    R"("city":"Berlin"})";

TEST(TSNUserData, WritesTheEightKeysAsStringsAndNothingElse) {
  EXPECT_EQ(Jane().toJSON(), JaneJson);
}

TEST(TSNUserData, ClearedRecordWritesMinusOneZeroAndEmptyStrings) {
  TSNUserData user = Jane();
  // After clear, id reads -1, usertype reads 0 and every text is empty.
  user.clear();
  EXPECT_EQ(user.toJSON(),
            R"({"id":"-1","username":"","userid1":"","userid2":"","userurl":"","usertype":"0",)"
            R"("hometown":"","city":""})");
}

TEST(TSNUserData, ClearKeepsFieldsOutsideTheProfileObject) {
  TSNUserData user = Jane();
  // clear empties the picture URL and zeroes EdgeCount, but leaves Note and phone as they were.
  user.clear();
  EXPECT_EQ(user.UserProfilePictureURL, "");
  EXPECT_EQ(user.EdgeCount, 0);
  EXPECT_EQ(user.Note, "seen twice");
  EXPECT_EQ(user.phone, "+49 30 1234");
}

TEST(TSNUserData, HostileTextIsEscapedExactly) {
  TSNUserData user;
  user.UserName = "\"q\" \\ / <script>alert(1)</script> \t\x01\x1f \u00e9 \U0001F600 \r\n";
  const TJSONObject object = user.toJSONObject();
  std::string expected = R"("\"q\" \\ \/ <script>alert(1)<\/script> \t\u0001\u001F \u00E9 )";
  expected += R"(\uD83D\uDE00 \r\n")";
  EXPECT_EQ(ToCompactJson(object["username"]), expected);
}

TEST(TSNUserData, PathProfilePictureGetsOneBackslash) {
  struct Case {
    std::string_view path, picture;
  };
  // A backslash goes before UserID + ".jpg" unless the path already ends in one. A trailing '/'
  // still gets a backslash, and an empty path yields a leading one.
  const Case cases[] = {
      {R"(C:\out)", R"(C:\out\jane.doe.jpg)"},
      {R"(C:\out\)", R"(C:\out\jane.doe.jpg)"},
      {"", R"(\jane.doe.jpg)"},
      {"profilepic/", R"(profilepic/\jane.doe.jpg)"},
  };
  for (const auto& c : cases) {
    const TJSONObject object = Jane().toJSONObject(c.path);
    EXPECT_EQ(object["path_profilepicture"], c.picture) << c.path;
    // The ninth key, path_profilepicture, comes after the eight profile keys.
    EXPECT_EQ(object.size(), 9u);
    EXPECT_EQ(std::prev(object.end()).key(), "path_profilepicture");
  }
  EXPECT_EQ(Jane().filename(), "jane.doe.jpg");
  EXPECT_EQ(Jane().profileimage_file(), "jane.doe.jpg");
}

TEST(TSNUserData, IsValidNeedsThreeNamesAndNoBareZero) {
  struct Case {
    std::string_view name, id, number;
    bool valid;
  };
  // A profile is valid when all three names are non-empty and neither UserID nor UserIDNumber is
  // exactly "0". So "00" passes, and so does a UserName of "0".
  const Case cases[] = {
      {"Jane", "jane", "100", true}, {"Jane", "00", "100", true},  {"Jane", "jane", "00", true},
      {"", "jane", "100", false},    {"Jane", "", "100", false},   {"Jane", "jane", "", false},
      {"Jane", "0", "100", false},   {"Jane", "jane", "0", false}, {"0", "jane", "100", true},
  };
  for (const auto& c : cases) {
    TSNUserData user;
    user.UserName = c.name;
    user.UserID = c.id;
    user.UserIDNumber = c.number;
    EXPECT_EQ(user.isValid(), c.valid) << c.name << "|" << c.id << "|" << c.number;
  }
}

TEST(TSNUserData, IsEqualComparesTheThreeNamesCaseSensitively) {
  TSNUserData other = Jane();
  // DBID and city differ, yet the records stay equal; changing only the case of UserID then makes
  // them unequal.
  other.DBID = 99;
  other.User_CurrentCity = "Paris";
  EXPECT_TRUE(Jane().isEqual(other));
  other.UserID = "Jane.doe";
  EXPECT_FALSE(Jane().isEqual(other));
}

TEST(TSNUserData, AsUserStringAndIdentifiers) {
  TSNUserData user = Jane();
  EXPECT_EQ(user.asUserString(), R"("Jane Doe" - jane.doe (100))");
  user.UserIDNumber = "abc";
  EXPECT_EQ(user.graphID(), 39120);  // low half of 0xCA6598D0
  EXPECT_EQ(user.createUserID_ReportBuilder(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(TSNUserData, ReadsBackWhatItWrites) {
  TSNUserData source = Jane();
  source.UserName = "\"q\" \\ / <script> \x01 \u00e9 \U0001F600";
  // A negative ProfileType and a name needing every escape survive the round trip through toJSON
  // and importJSON.
  source.ProfileType = -2;
  TSNUserData copy;
  copy.importJSON(source.toJSON());
  EXPECT_EQ(copy.DBID, 5);
  EXPECT_EQ(copy.UserName, source.UserName);
  EXPECT_EQ(copy.UserID, "jane.doe");
  EXPECT_EQ(copy.UserIDNumber, "100");
  EXPECT_EQ(copy.UserURL, "https://example.com/jane.doe");
  EXPECT_EQ(copy.ProfileType, -2);
  EXPECT_EQ(copy.User_Hometown, "Hamburg");
  EXPECT_EQ(copy.User_CurrentCity, "Berlin");
  EXPECT_EQ(copy.toJSON(), source.toJSON());
}

TEST(TSNUserData, PartialObjectSetsWhatItHoldsAndKeepsTheRest) {
  TSNUserData user = Jane();
  // Only the first two keys are present, so UserIDNumber onward and DBID keep Jane's values.
  user.importJSON(R"({"username":"Max","userid1":"max"})");
  EXPECT_EQ(user.UserName, "Max");
  EXPECT_EQ(user.UserID, "max");
  EXPECT_EQ(user.UserIDNumber, "100");
  EXPECT_EQ(user.UserURL, "https://example.com/jane.doe");
  EXPECT_EQ(user.ProfileType, 1);
  EXPECT_EQ(user.User_CurrentCity, "Berlin");
  EXPECT_EQ(user.DBID, 5);
}

TEST(TSNUserData, IdIsReadOnlyWhenPresentAndNumeric) {
  const std::string rest =
      R"("username":"Max","userid1":"max","userid2":"7","userurl":"u","usertype":"2",)"
      R"("hometown":"h","city":"c")";
  struct Case {
    std::string json;
    int32_t dbid;
  };
  // id counts whether quoted or bare, before or after the other keys, and when negative. A
  // non-number, a value past the int32 maximum, a leading space, or "id" inside another string
  // leave DBID at 5, while the other keys are still read.
  const Case cases[] = {
      {"{" + rest + "}", 5},
      {"{" + rest + R"(,"id":"12"})", 12},
      {R"({"id":"12",)" + rest + "}", 12},
      {"{" + rest + R"(,"id":12})", 12},
      {"{" + rest + R"(,"id":"-3"})", -3},
      {"{" + rest + R"(,"id":"twelve"})", 5},
      {"{" + rest + R"(,"id":"2147483648"})", 5},
      {"{" + rest + R"(,"id":" 12"})", 5},
      {"{" + rest + R"(,"note":"\"id\":7"})", 5},
  };
  for (const auto& c : cases) {
    TSNUserData user = Jane();
    user.importJSON(c.json);
    EXPECT_EQ(user.DBID, c.dbid) << c.json;
    EXPECT_EQ(user.UserName, "Max") << c.json;
    EXPECT_EQ(user.User_CurrentCity, "c") << c.json;
  }
}

TEST(TSNUserData, UsertypeThatIsNoNumberReadsAsZero) {
  struct Case {
    std::string_view usertype;
    int32_t profileType;
  };
  // usertype is read from a quoted or bare integer. Any other text, an empty string or 1.5 gives
  // 0, and reading carries on to city.
  const Case cases[] = {{R"("2")", 2}, {"2", 2}, {R"("abc")", 0}, {R"("")", 0}, {"1.5", 0}};
  for (const auto& c : cases) {
    TSNUserData user = Jane();
    user.importJSON(R"({"username":"a","userid1":"b","userid2":"c","userurl":"d","usertype":)" +
                    std::string(c.usertype) + R"(,"hometown":"e","city":"f"})");
    EXPECT_EQ(user.ProfileType, c.profileType) << c.usertype;
    EXPECT_EQ(user.User_CurrentCity, "f") << c.usertype;
  }
}

TEST(TSNUserData, UnreadableInputChangesNothing) {
  // None of these yields a usable username: empty, not JSON, not an object, cut off, username
  // missing, null, or an object. In each case the profile keeps all of Jane's values.
  const std::string_view inputs[] = {"",
                                     "not json",
                                     "[1,2]",
                                     R"("text")",
                                     "{\"username\":",
                                     R"({"userid1":"x"})",
                                     R"({"username":null})",
                                     R"({"username":{"a":1}})"};
  for (std::string_view input : inputs) {
    TSNUserData user = Jane();
    user.importJSON(input);
    EXPECT_EQ(user.toJSON(), JaneJson) << input;
  }
}

TEST(TSNUserData, ReadingStopsAtTheFirstMissingKey) {
  TSNUserData user = Jane();
  // userid2 is missing, so userurl and city after it are not read even though present.
  user.importJSON(R"({"username":"Max","userid1":"max","userurl":"u","city":"c"})");
  EXPECT_EQ(user.UserID, "max");
  EXPECT_EQ(user.UserURL, "https://example.com/jane.doe");
  EXPECT_EQ(user.User_CurrentCity, "Berlin");
}

TEST(TSNUserData, SaveWritesOneLineWithCrLfAndLoadReadsItBack) {
  testing::TTempDir dir;
  const std::string path = dir.str("profile.json");
  Jane().SaveToFile(path);
  // The saved file is the toJSON text followed by CR LF.
  EXPECT_EQ(testing::ReadFile(path), std::string(JaneJson) + "\r\n");
  TSNUserData user;
  user.LoadFromFile(path);
  EXPECT_EQ(user.toJSON(), JaneJson);
}

TEST(TSNUserData, LoadJoinsLinesAndHonoursByteOrderMarks) {
  testing::TTempDir dir;
  // The object is split across lines ended by LF, CR LF and a bare CR, with one escaped and one
  // raw non-ASCII character.
  const std::string text =
      "{\"id\":\"8\",\"username\":\"M\\u00E4x\",\n\"userid1\":\"max\",\r\n\"userid2\":\"9\",\r"
      "\"userurl\":\"\",\"usertype\":\"0\",\"hometown\":\"\",\"city\":\"Z\u00fcrich\"}";
  // UTF-16LE input is built from an FF FE mark followed by a zero byte after each ASCII byte.
  std::string utf16le = "\xFF\xFE";
  for (unsigned char c : std::string("{\"username\":\"A\",\"userid1\":\"B\"}")) {
    utf16le += static_cast<char>(c);
    utf16le += '\0';
  }
  testing::WriteFile(dir.path() / "plain.json", text);
  testing::WriteFile(dir.path() / "bom.json", "\xEF\xBB\xBF" + text);
  testing::WriteFile(dir.path() / "utf16.json", utf16le);
  for (const char* name : {"plain.json", "bom.json"}) {
    TSNUserData user;
    user.LoadFromFile(dir.str(name));
    EXPECT_EQ(user.DBID, 8) << name;
    EXPECT_EQ(user.UserName, "M\u00e4x") << name;
    EXPECT_EQ(user.UserIDNumber, "9") << name;
    EXPECT_EQ(user.User_CurrentCity, "Z\u00fcrich") << name;
  }
  TSNUserData user;
  user.LoadFromFile(dir.str("utf16.json"));
  EXPECT_EQ(user.UserName, "A");
  EXPECT_EQ(user.UserID, "B");
}

TEST(TSNUserData, LoadOfAMissingFileChangesNothing) {
  testing::TTempDir dir;
  TSNUserData user = Jane();
  // A missing file neither throws nor changes the record, whereas saving into a missing folder
  // raises EKVRError.
  user.LoadFromFile(dir.str("missing.json"));
  EXPECT_EQ(user.toJSON(), JaneJson);
}

TEST(TSNUserData, SaveIntoAMissingFolderRaises) {
  testing::TTempDir dir;
  EXPECT_THROW(Jane().SaveToFile(dir.str("no/such/folder.json")), EKVRError);
}

TEST(TSNUserdetails, CarriesTheStoredSecondsAsText) {
  TSNUserdetails detail{"CurrentCity", "Berlin", "", 300};
  EXPECT_EQ(ToCompactJson(detail.toJSONObject()),
            R"({"detail_type":"CurrentCity","main_content":"Berlin","sub_content":"",)"
            R"("time_stamp":"300"})");
  // The largest uint32 seconds value still comes out as its full decimal text.
  detail.Timestamp = 4294967295u;
  EXPECT_EQ(detail.toJSONObject()["time_stamp"], "4294967295");
}

TEST(SNUserDataList, ComparesUserIdFoldingOnlyAsciiLetters) {
  const auto compare = [](std::string_view a, std::string_view b) {
    TSNUserData x, y;
    x.UserID = a;
    y.UserID = b;
    return CompareSNUserData(x, y);
  };
  EXPECT_EQ(compare("jane", "JANE"), 0);
  EXPECT_LT(compare("anna", "Bert"), 0);
  EXPECT_GT(compare("_x", "ax"), 0);  // '_' sorts after the folded 'A'
  // Only ASCII letters are folded, so the two-byte forms of ä and Ä differ. A proper prefix sorts
  // first.
  EXPECT_NE(compare("\u00e4", "\u00c4"), 0);
  EXPECT_LT(compare("ab", "abc"), 0);

  TSNUserList list(3);
  list[0].UserID = "anna";
  list[1].UserID = "Bert";
  list[2].UserID = "bert";
  TSNUserData probe;
  probe.UserID = "BERT";
  // Both "Bert" and "bert" match "BERT"; the expected result is index 1, the earlier of the two,
  // and an absent UserID gives -1.
  EXPECT_EQ(IndexOfSNUserData(list, probe), 1);
  probe.UserID = "carl";
  EXPECT_EQ(IndexOfSNUserData(list, probe), -1);
}

}  // namespace
}  // namespace kvr
