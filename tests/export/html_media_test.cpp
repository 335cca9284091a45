/*
 * Tests how a posting's HTML is matched to downloaded media files. LocalMediaName turns an image
 * address into the account number, an underscore, a checksum of the address and ".jpg".
 * CollectPostingMediaFiles lists those names that exist in the case folder, and
 * RewritePostingMediaReferences replaces each address with a relative path to its name. The
 * fixture rebuilds the folder index on every call, so files added partway through a test are seen.
 */
#include "export/html_media.h"

#include <gtest/gtest.h>

#include "support/case_fixture.h"

namespace kvr {
namespace {

using testing::TTempDir;
using testing::WriteFile;

// Checksums of the addresses used below (CRC-32 of the bytes, start 0, no final inversion).
constexpr const char* CrcAmp = "3579745605";      // http://x/a?b=1&c=2
constexpr const char* CrcB = "765679224";         // http://x/b.jpg
constexpr const char* CrcHttpsC = "2677025604";   // https://cdn.x/c.jpg
constexpr const char* CrcSlashC = "2573704172";   // //cdn.x/c.jpg
constexpr const char* CrcBgMissing = "92046848";  // http://x/bg-missing.jpg
constexpr const char* CrcD = "2732827608";        // http://x/d.jpg

// Builds the local name for account "100", the number Posting sets on each test posting.
std::string Name(const char* crc) { return std::string("100_") + crc + ".jpg"; }

class HtmlMediaTest : public ::testing::Test {
 protected:
  // Only the file's presence matters to the index, not its content.
  void Add(const std::string& name) { WriteFile(dir.path() / name, "x"); }
  TSNPostingData Posting(std::string html) {
    TSNPostingData posting;
    posting.Userdata.UserIDNumber = "100";
    posting.Sourcecode = std::move(html);
    return posting;
  }
  std::vector<std::string> Collect(const TSNPostingData& p) {
    return CollectPostingMediaFiles(p, TFolderIndex(dir.str()));
  }
  std::string Rewrite(const TSNPostingData& p) {
    // Every found name is prefixed with "../data/media/" in the rewritten HTML.
    return RewritePostingMediaReferences(p, TFolderIndex(dir.str()), "../data/media/");
  }
  TTempDir dir;
};

TEST(LocalMediaName, AccountUnderscoreChecksumJpg) {
  // An empty account and address still give an underscore and a checksum of 0.
  EXPECT_EQ(LocalMediaName("100", "abc"), "100_3395655888.jpg");
  EXPECT_EQ(LocalMediaName("", ""), "_0.jpg");
}

TEST_F(HtmlMediaTest, AmpersandEntityIsDecodedBeforeTheChecksum) {
  Add(Name(CrcAmp));
  // The source contains "&amp;", but the expected file uses the checksum of the address with a
  // plain "&". The rest of the tag is left unchanged.
  const auto p = Posting(R"h(<p><img class="a" src="http://x/a?b=1&amp;c=2" alt=""></p>)h");
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcAmp)});
  EXPECT_EQ(Rewrite(p), std::string(R"h(<p><img class="a" src="../data/media/)h") + Name(CrcAmp) +
                            R"h(" alt=""></p>)h");
}

// The same address in an img src, an a href and a capital IMG SRC gives one listed name, and all
// three occurrences are replaced.
TEST_F(HtmlMediaTest, RepeatedAddressIsListedOnceAndReplacedEverywhere) {
  Add(Name(CrcB));
  const auto p = Posting(
      R"h(<img src="http://x/b.jpg"><a href="http://x/b.jpg">big</a><IMG SRC="http://x/b.jpg">)h");
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcB)});
  const std::string local = "../data/media/" + Name(CrcB);
  EXPECT_EQ(Rewrite(p), "<img src=\"" + local + "\"><a href=\"" + local + "\">big</a><IMG SRC=\"" +
                            local + "\">");
}

TEST_F(HtmlMediaTest, TagsInCapitalsAndAcrossLinesAreMatched) {
  Add(Name(CrcB));
  Add(Name(CrcD));
  const auto p =
      Posting("<IMG\r\nclass=\"x\"\nSRC=\"http://x/b.jpg\"\n>text<img src=\"http://x/d.jpg\">");
  EXPECT_EQ(Collect(p), (std::vector<std::string>{Name(CrcB), Name(CrcD)}));
}

// Only double-quoted values are recognised, so both images are left alone and nothing is listed.
TEST_F(HtmlMediaTest, SingleQuotedOrUnquotedSourcesAreNotMatched) {
  Add(Name(CrcB));
  const std::string html = "<img src='http://x/b.jpg'><img src=http://x/b.jpg>";
  const auto p = Posting(html);
  EXPECT_TRUE(Collect(p).empty());
  EXPECT_EQ(Rewrite(p), html);
}

TEST_F(HtmlMediaTest, MissingImageDropsOutAndItsSourceBecomesEmpty) {
  // A missing image's source is emptied, and the bare address in the text after the tag is removed
  // as well.
  const auto p = Posting(R"h(<img src="http://x/missing.jpg"> http://x/missing.jpg)h");
  EXPECT_TRUE(Collect(p).empty());
  EXPECT_EQ(Rewrite(p), R"h(<img src=""> )h");
}

// The single quotes inside url() are dropped, both for the checksum and in the rewritten style.
TEST_F(HtmlMediaTest, QuotedBackgroundLosesItsQuotesAndIsReplacedWithThem) {
  Add(Name(CrcB));
  const auto p = Posting(R"h(<div style="background-image: url('http://x/b.jpg');"></div>)h");
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcB)});
  EXPECT_EQ(Rewrite(p),
            "<div style=\"background-image: url(../data/media/" + Name(CrcB) + ");\"></div>");
}

// A background address is rewritten to its local name even when the file is missing, unlike an img
// source, which is emptied.
TEST_F(HtmlMediaTest, MissingBackgroundIsStillReplacedButNotListed) {
  const auto p = Posting(R"h(<i style="background-image:url(http://x/bg-missing.jpg)"></i>)h");
  EXPECT_TRUE(Collect(p).empty());
  EXPECT_EQ(Rewrite(p),
            "<i style=\"background-image:url(../data/media/" + Name(CrcBgMissing) + ")\"></i>");
}

// For the list, an address starting with "//" is completed with "https:" before the checksum. The
// rewrite uses the address as written.
TEST_F(HtmlMediaTest, SlashAddressIsCompletedForTheListButNotForTheRewrite) {
  Add(Name(CrcHttpsC));
  const auto p = Posting(R"h(<img src="//cdn.x/c.jpg">)h");
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcHttpsC)});
  // The rewrite takes the checksum of the address as written, whose file the case lacks.
  EXPECT_EQ(Rewrite(p), R"h(<img src="">)h");
  Add(Name(CrcSlashC));
  EXPECT_EQ(Rewrite(p), "<img src=\"../data/media/" + Name(CrcSlashC) + "\">");
}

// Image sources are listed before background names, and a name found in both is listed once. In
// the second posting, d's background comes first in the HTML but is listed after b.
TEST_F(HtmlMediaTest, ImageNamesComeFirstAndEachNameOnce) {
  Add(Name(CrcB));
  Add(Name(CrcD));
  const auto p = Posting(
      R"h(<b style="background-image:url(&quot;http://x/d.jpg&quot;)"></b>)h"
      R"h(<img src="http://x/b.jpg"><u style="background-image:url(http://x/b.jpg)"></u>)h");
  // "&quot;" is not a quote to the cleaning, so the first background names another file.
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcB)});
  const auto q =
      Posting(R"h(<b style="background-image:url(http://x/d.jpg)"></b><img src="http://x/b.jpg">)h"
              R"h(<u style="background-image:url(http://x/b.jpg)"></u>)h");
  EXPECT_EQ(Collect(q), (std::vector<std::string>{Name(CrcB), Name(CrcD)}));
}

// The index finds the ".JPG" file, but the listed and written name is the computed ".jpg"
// spelling.
TEST_F(HtmlMediaTest, FileLookupIgnoresLetterCaseButListsTheComputedName) {
  WriteFile(dir.path() / ("100_" + std::string(CrcB) + ".JPG"), "x");
  const auto p = Posting(R"h(<img src="http://x/b.jpg">)h");
  EXPECT_EQ(Collect(p), std::vector<std::string>{Name(CrcB)});
  EXPECT_EQ(Rewrite(p), "<img src=\"../data/media/" + Name(CrcB) + "\">");
}

TEST_F(HtmlMediaTest, PostingWithoutImagesIsUnchanged) {
  const auto p = Posting("<p>Hello &amp; welcome</p>");
  EXPECT_TRUE(Collect(p).empty());
  EXPECT_EQ(Rewrite(p), "<p>Hello &amp; welcome</p>");
}

// Each occurrence is replaced exactly once: the inserted path is not matched again, even though it
// contains the source text.
TEST_F(HtmlMediaTest, RepeatedSourceIsNotRewrittenInsideItsOwnReplacement) {
  // The source "media" occurs in its own replacement "../data/media/100_....jpg".
  const std::string name = "100_2886620689.jpg";  // checksum of "media"
  Add(name);
  const auto p = Posting(R"h(<img src="media"><img src="media">)h");
  EXPECT_EQ(Rewrite(p),
            "<img src=\"../data/media/" + name + "\"><img src=\"../data/media/" + name + "\">");
}

}  // namespace
}  // namespace kvr
