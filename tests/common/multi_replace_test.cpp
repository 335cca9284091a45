/*
 * Checks ReplaceAllInTurn against one rule: it must give what one ReplaceAll per distinct
 * non-empty text gives, applied in order of first appearance. Hand-written cases pin the tricky
 * orders, and a seeded random test compares against that sequential reference. TMultiSearch, which
 * finds every occurrence of many patterns, is compared against repeated std::string::find.
 */
#include "common/multi_replace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>

#include "common/multi_search.h"
#include "common/strutil.h"

namespace kvr {
namespace {

using TReplacements = std::map<std::string, std::string>;

// at throws for a text with no entry, and the empty text in one case has none, so ReplaceAllInTurn
// must skip empty texts without asking for their replacement.
std::string Replace(std::string_view text, const std::vector<std::string>& from,
                    const TReplacements& to) {
  return ReplaceAllInTurn(text, from, [&](const std::string& t) { return to.at(t); });
}

// What the result must equal: one ReplaceAll after the other, each text once.
std::string OneByOne(std::string_view text, const std::vector<std::string>& from,
                     const TReplacements& to) {
  std::string result(text);
  // Without this set a repeated text would run again and also hit occurrences inside its own
  // earlier replacement.
  std::set<std::string> done;
  for (const std::string& t : from)
    if (!t.empty() && done.insert(t).second) result = ReplaceAll(result, t, to.at(t));
  return result;
}

TEST(ReplaceAllInTurn, EachTextInTurnAsOneReplaceAllAfterTheOther) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> from;
    TReplacements to;
    std::string result;
  };
  // Worked example: "x" to "01" turns "x-y" into "01-y", whose "1-y" then becomes "Z", giving
  // "0Z"; "aa" in "aaaaa" matches from the left without overlap, giving "XXa".
  const Case cases[] = {
      {"every occurrence, each text once",
       "<img src=\"a\"><a href=\"a\">a</a><img src=\"b\">",
       {"a", "b", "a"},
       {{"a", "A1"}, {"b", "B1"}},
       "<img src=\"A1\"><A1 href=\"A1\">A1</A1><img src=\"B1\">"},
      {"a shorter address first takes the start of the longer one",
       "u=x/a.jpg?v=1 u=x/a.jpg",
       {"x/a.jpg", "x/a.jpg?v=1"},
       {{"x/a.jpg", "L"}, {"x/a.jpg?v=1", "M"}},
       "u=L?v=1 u=L"},
      {"the longer address first keeps its own",
       "u=x/a.jpg?v=1 u=x/a.jpg",
       {"x/a.jpg?v=1", "x/a.jpg"},
       {{"x/a.jpg", "L"}, {"x/a.jpg?v=1", "M"}},
       "u=M u=L"},
      {"overlapping texts: the earlier one wins even further right",
       "abc",
       {"bc", "ab"},
       {{"bc", "1"}, {"ab", "2"}},
       "a1"},
      {"a text overlapping itself is taken from the left", "aaaaa", {"aa"}, {{"aa", "X"}}, "XXa"},
      {"not again inside its own replacement",
       "<img src=\"media\"><img src=\"media\">",
       {"media", "media"},
       {{"media", "../data/media/1.jpg"}},
       "<img src=\"../data/media/1.jpg\"><img src=\"../data/media/1.jpg\">"},
      {"a later text inside an earlier replacement is replaced there",
       "[media] [data]",
       {"media", "data"},
       {{"media", "../data/media/1.jpg"}, {"data", "D"}},
       "[../D/media/1.jpg] [D]"},
      {"a later text across the end of an earlier replacement",
       "x-y",
       {"x", "1-y"},
       {{"x", "01"}, {"1-y", "Z"}},
       "0Z"},
      {"a later text joined by an empty replacement",
       "ab|xAy",
       {"A", "xy"},
       {{"A", ""}, {"xy", "J"}},
       "ab|J"},
      {"an empty replacement between quotes joins nothing",
       "<img src=\"gone\"> <img src=\"kept\">",
       {"gone", "kept"},
       {{"gone", ""}, {"kept", "K"}},
       "<img src=\"\"> <img src=\"K\">"},
      {"nothing to replace", "plain", {"", "absent"}, {{"absent", "X"}}, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(Replace(c.text, c.from, c.to), c.result) << c.name;
}

// Small alphabets make texts that overlap, contain one another and meet their replacements in
// every way; each result must be what one ReplaceAll after the other gives.
TEST(ReplaceAllInTurn, SameAsOneByOneForTextsThatMeetInEveryWay) {
  // Fixed seed, so a failing round can be reproduced from the round number in the message.
  std::mt19937 random(20240611);
  const auto word = [&](const char* alphabet, size_t maxLength) {
    std::string w(1 + random() % maxLength, ' ');
    for (char& c : w) c = alphabet[random() % std::strlen(alphabet)];
    return w;
  };
  for (int round = 0; round < 4000; ++round) {
    const char* alphabet = round % 3 == 0 ? "ab" : round % 3 == 1 ? "abc\"" : "abcdef\" ";
    const std::string text = word(alphabet, 40);
    std::vector<std::string> from;
    TReplacements to;
    const size_t count = 1 + random() % 5;
    for (size_t i = 0; i < count; ++i) {
      std::string t;
      // Half the texts are cut from the text so they surely occur, at most 6 long and never past
      // its end.
      if (random() % 2) {
        const size_t start = random() % text.size();
        t = text.substr(start, 1 + random() % std::min<size_t>(6, text.size() - start));
      } else {
        t = word(alphabet, 6);
      }
      from.push_back(t);
      // A repeated text keeps its first replacement. About one in four replacements is empty, and
      // even rounds draw from "abxy" so replacements can form new matches with the text.
      if (!to.count(t)) to[t] = random() % 4 == 0 ? "" : word(round % 2 ? "xy\"" : "abxy", 4);
    }
    ASSERT_EQ(Replace(text, from, to), OneByOne(text, from, to))
        << "text \"" << text << "\", round " << round;
  }
}

TEST(TMultiSearch, FindsEveryOccurrenceOfEveryPattern) {
  // Long patterns that differ late, early, and patterns inside one another.
  const std::vector<std::string> patterns = {
      "https://x/a/1.jpg", "https://x/a/12.jpg", "a/1", "1", "jpg\"", "zzzz-long-unique-tail"};
  const std::string text = "<p>https://x/a/12.jpg\" https://x/a/1.jpg zzzz-long-unique-tai";
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  const TMultiSearch search(views);
  std::multiset<std::pair<uint32_t, size_t>> found;
  search.ForEachOccurrence(text, [&](uint32_t p, size_t start) { found.emplace(p, start); });
  std::multiset<std::pair<uint32_t, size_t>> expected;
  // Stepping one past each hit counts overlapping occurrences too. The text holds 7: each address
  // once, "a/1" and "1" twice each, "jpg\"" once, and the cut-off tail none.
  for (uint32_t p = 0; p < patterns.size(); ++p)
    for (size_t at = text.find(patterns[p]); at != std::string::npos;
         at = text.find(patterns[p], at + 1))
      expected.emplace(p, at);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(expected.size(), 7u);

  const TMultiSearch::TScan scan = search.Scan(text);
  EXPECT_TRUE(scan.anyOccurrence);
  EXPECT_EQ(scan.openPrefix, std::string("zzzz-long-unique-tai").size());
  EXPECT_EQ(search.Scan("..https://x/a/1").openPrefix, std::string("https://x/a/1").size());
  EXPECT_EQ(search.Scan("..https://x/b").openPrefix, 0u);
  EXPECT_FALSE(search.Scan("https://x/a/").anyOccurrence);
}

}  // namespace
}  // namespace kvr
