/*
 * Tests the text helpers: a CRC-32 over text, masking of a reserved device name, URL cleaning,
 * image source extraction and HTML-to-text conversion.
 */
#include "common/text_helpers.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(TextCRC32, KnownValues) {
  // Empty text gives a checksum of zero.
  EXPECT_EQ(TextCRC32(""), 0u);
  EXPECT_EQ(TextCRC32("abc"), 3395655888u);
}

TEST(TextCRC32, OnlyLowByteOfEachUnitCounts) {
  // U+0161 and U+0261 share the low byte 0x61 with "a".
  EXPECT_EQ(TextCRC32("\u0161bc"), TextCRC32("abc"));
  EXPECT_EQ(TextCRC32("\u0261bc"), TextCRC32("abc"));
}

TEST(MaskReservedDeviceName, OnlyTheLastApplicableRuleShows) {
  struct Case {
    std::string_view in, out;
  };
  // Only lowercase "con" is masked ("Con.jpg" stays). In "con.x.con" only the leading part
  // changes, while a "con" after a dot is masked when it is the only match.
  const Case cases[] = {
      {"con.jpg", "_con_.jpg"},     {"a.con", "a._con_"},     {"Con.jpg", "Con.jpg"},
      {"con.x.con", "_con_.x.con"}, {"a.con.b", "a._con_.b"}, {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskReservedDeviceName(c.in), c.out) << c.in;
}

TEST(CleanMediaURL, DecodesAmpersandAndDropsQuotes) {
  // "&amp;" becomes "&", and both single and double quotes are removed wherever they stand.
  EXPECT_EQ(CleanMediaURL("'http://x/a?b=1&amp;c=\"2\"'"), "http://x/a?b=1&c=2");
}

}  // namespace
}  // namespace kvr

namespace kvr {
namespace {

TEST(ExtractImageSources, ImagesFirstThenBackgroundsDuplicatesKept) {
  const std::string html =
      "<div style=\"background-image: url('http://b/1.jpg')\"></div>"
      "<IMG class=x\nSRC=\"http://a/1.jpg?x=1&amp;y=2\">"
      "<img src=\"http://a/1.jpg?x=1&amp;y=2\"/><img src='single.jpg'>";
  // img sources come first, in document order, then background urls. Both duplicates are kept,
  // "&amp;" stays encoded, a url keeps its single quotes, and the single-quoted src yields
  // nothing.
  const std::vector<std::string> expected = {"http://a/1.jpg?x=1&amp;y=2",
                                             "http://a/1.jpg?x=1&amp;y=2", "'http://b/1.jpg'"};
  EXPECT_EQ(ExtractImageSources(html), expected);
}

TEST(HtmlToPlainText, RemovesTagsAcrossLinesAndFourLetterEntities) {
  // "&nbsp;" vanishes without a space while "&amp;" stays. Only a CR LF pair is dropped; a lone CR
  // or LF is kept.
  EXPECT_EQ(HtmlToPlainText("<p\nclass=a>Hi&nbsp;you &amp; me</p>"), "Hiyou &amp; me");
  EXPECT_EQ(HtmlToPlainText("a\r\nb\rc\nd"), "ab\rc\nd");
  // Each pair of spaces becomes one in a single pass: two give one, three give two, four give two.
  EXPECT_EQ(HtmlToPlainText("a  b   c    d"), "a b  c  d");
}

}  // namespace
}  // namespace kvr
