/*
 * Tests UTF-8 and UTF-16 conversion, replacement of malformed UTF-8, Windows-1252 decoding and
 * comparison that folds only ASCII case.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(Utf16, SupplementaryCharactersBecomeSurrogatePairs) {
  // U+1F600 lies above U+FFFF, so it becomes the pair D83D DE00, and the pair turns back into one
  // character.
  EXPECT_EQ(ToUtf16("a\U0001F600"), std::u16string(u"a\xD83D\xDE00"));
  EXPECT_EQ(ToUtf8(u"a\xD83D\xDE00"), "a\U0001F600");
}

TEST(Utf8, MalformedSequencesAreReplaced) {
  struct Case {
    std::string in, out;
  };
  // An overlong or surrogate encoding gets one U+FFFD for each byte, not one for the whole
  // sequence.
  const Case cases[] = {
      {"ok", "ok"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"a\xffz", "a\xef\xbf\xbdz"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeUtf8(c.in), c.out) << c.in;
}

TEST(Windows1252, MapsTheHighControlRange) {
  // 0x80 maps to the euro sign, while 0xE4 keeps its Latin-1 meaning, ä.
  EXPECT_EQ(Windows1252ToUtf8("\x80 \xe4"), "\u20ac \u00e4");
}

TEST(CompareTextAscii, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(CompareTextAscii("Jane", "jANE"), 0);
  EXPECT_LT(CompareTextAscii("a", "B"), 0);
  // Ä and ä differ because only ASCII letters are folded.
  EXPECT_NE(CompareTextAscii("\u00c4", "\u00e4"), 0);
  EXPECT_TRUE(EqualsIgnoreAsciiCase("Photo.JPG", "photo.jpg"));
  EXPECT_FALSE(EqualsIgnoreAsciiCase("\u00c4", "\u00e4"));
}

}  // namespace
}  // namespace kvr
