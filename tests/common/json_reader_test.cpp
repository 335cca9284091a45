/*
 * Tests the streaming JSON reader. TJsonReader pulls bytes from a TByteSource piece by piece and
 * reports each value to a TJsonHandler as events, and a test of every input split gives the same
 * trace. Grammar errors are thrown as EJsonSyntax carrying a byte offset. TJsonLimits caps how
 * many bytes of a long name, string or number are kept, in which case whole is false, and how deep
 * arrays and objects may nest. ExpectText and ExpectEnd let a caller read JSON values embedded in
 * other text.
 */
#include "common/json_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr {
namespace {

using ::testing::HasSubstr;

// Writes what it hears as a compact trace: {, }, [, ], k:NAME, s:VALUE, n:TEXT, t, f, null;
// a part kept only in part is followed by "...".
class TTrace : public TJsonHandler {
 public:
  void BeginObject() override { FParts.push_back("{"); }
  void EndObject() override { FParts.push_back("}"); }
  void BeginArray() override { FParts.push_back("["); }
  void EndArray() override { FParts.push_back("]"); }
  void Key(std::string_view name, bool whole) override { Add("k:", name, whole); }
  void String(std::string_view value, bool whole) override { Add("s:", value, whole); }
  void Number(std::string_view text, bool whole) override { Add("n:", text, whole); }
  void Literal(TJsonLiteral literal) override {
    FParts.push_back(literal == TJsonLiteral::True    ? "t"
                     : literal == TJsonLiteral::False ? "f"
                                                      : "null");
  }
  std::string str() const {
    std::string text;
    // Parts are joined with single spaces and no leading blank.
    for (const std::string& part : FParts) text += (text.empty() ? "" : " ") + part;
    return text;
  }

 private:
  void Add(const char* tag, std::string_view text, bool whole) {
    // Text that was cut at the limit is marked with "...".
    FParts.push_back(tag + std::string(text) + (whole ? "" : "..."));
  }
  std::vector<std::string> FParts;
};

// The trace of a whole text read in pieces of `piece` bytes; the error text if it is no JSON.
std::string Read(std::string_view text, size_t piece, const TJsonLimits& limits = {}) {
  // The source hands the text out in pieces of at most `piece` bytes.
  TTextSource input(text, piece);
  TTrace trace;
  try {
    TJsonReader reader(input, limits);
    reader.ReadValue(trace);
    // Any non-blank byte after the value becomes a syntax error.
    reader.ExpectEnd();
  } catch (const EJsonSyntax& e) {
    return std::string("error: ") + e.what();
  }
  return trace.str();
}

TEST(JsonReader, ReadsEveryKindOfValueWhateverThePieces) {
  struct Case {
    std::string_view in, trace;
  };
  const Case cases[] = {
      {R"({"a":[1,-2.5e+3,0],"b":{},"c":[]})", "{ k:a [ n:1 n:-2.5e+3 n:0 ] k:b { } k:c [ ] }"},
      {" \t\r\n[true , false,null] \n", "[ t f null ]"},
      {R"("")", "s:"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "s:a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u00E9 \u20AC")", "s:\xC3\xA9\xC3\xA9 \xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "s:\xF0\x9F\x98\x80"},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "s:\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"-0", "n:-0"},
      {"1E5", "n:1E5"},
      {R"([[[{"x":[{"y":null}]}]]])", "[ [ [ { k:x [ { k:y null } ] } ] ] ]"},
  };
  for (const Case& c : cases) {
    // Pieces of 1 byte split every escape and multi-byte character across pulls, while pieces of
    // 1024 bytes deliver each case at once.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{1024}})
      EXPECT_EQ(Read(c.in, piece), c.trace) << c.in << " in pieces of " << piece;
  }
}

TEST(JsonReader, RefusesWhatBreaksTheGrammarAtTheRightByte) {
  struct Case {
    std::string_view in, error;
  };
  // Offsets count bytes from 0 and point at the offending byte, or at the text's length when the
  // text ends too early; for example, "{\"a\":1" is 6 bytes long, so the error is at byte 6.
  const Case cases[] = {
      {"", "expected a value, found the end of the text at byte 0"},
      {"{\"a\":1", "expected ',' or '}', found the end of the text at byte 6"},
      {"{\"a\" 1}", "expected ':' after the name, found '1' at byte 5"},
      {"{\"a\":1,}", "expected a name in quotes, found '}' at byte 7"},
      {"{1:2}", "expected a name in quotes or '}', found '1' at byte 1"},
      {"[1,]", "expected a value, found ']' at byte 3"},
      {"[1 2]", "expected ',' or ']', found '2' at byte 3"},
      {"[1]]", "expected the end of the text after the value, found ']' at byte 3"},
      {"01", "expected the end of the text after the value, found '1' at byte 1"},
      {"1.", "expected a digit after the decimal point, found the end of the text at byte 2"},
      {"-", "expected a digit of a number, found the end of the text at byte 1"},
      {"1e", "expected a digit of an exponent, found the end of the text at byte 2"},
      {"+1", "expected a value, found '+' at byte 0"},
      {"tru", "expected true at byte 0"},
      {"nul1", "expected null at byte 0"},
      {"\"abc", "the text ends inside a string at byte 4"},
      {"\"a\nb\"", "a control character (byte 0x0A) inside a string at byte 2"},
      {"\"\\x\"", "expected an escape"},
      {"\"\\u12G4\"", "expected a hexadecimal digit of a \\u escape, found 'G' at byte 5"},
      {"\"\\uDE00\"", "an escaped low surrogate without a high one"},
      {"\"\\uD83D\"", "expected the escaped low surrogate after a high one, found '\"' at byte 7"},
      {"\"\\uD83D\\u0041\"", "an escaped high surrogate without a low one"},
      {"\"\xC3\"", "malformed UTF-8 ('\"') inside a string at byte 2"},
      {"\"\xC0\xAF\"", "malformed UTF-8 (byte 0xC0) inside a string at byte 1"},
      {"\"\xED\xA0\x80\"", "malformed UTF-8 (byte 0xA0) inside a string at byte 2"},
      {"\"\xF4\x90\x80\x80\"", "malformed UTF-8 (byte 0x90) inside a string at byte 2"},
      {"\xEF\xBB\xBF{}", "expected a value, found byte 0xEF at byte 0"},
  };
  for (const Case& c : cases) {
    // Matching a substring lets the message carry more context than the part that is checked.
    for (size_t piece : {size_t{1}, size_t{1024}})
      EXPECT_THAT(Read(c.in, piece), HasSubstr(c.error)) << c.in << " in pieces of " << piece;
  }
}

TEST(JsonReader, KeepsOnlyTheFirstBytesOfLongStringsAndNumbers) {
  const std::string longName(100, 'a');
  const std::string text = "{\"" + longName + "\":[\"" + std::string(50, 'b') + "\\u00e9\"," +
                           std::string(30, '7') + ",\"short\"]}";
  TJsonLimits limits;
  // With keep at 10, the name, the long string and the number each come through as their first 10
  // bytes marked as partial. The escape after the cut never shows, and "short" fits whole.
  limits.keep = 10;
  EXPECT_EQ(Read(text, 7, limits),
            "{ k:aaaaaaaaaa... [ s:bbbbbbbbbb... n:7777777777... s:short ] }");
}

TEST(JsonReader, RefusesNestingDeeperThanItsLimit) {
  TJsonLimits limits;
  // Three levels of nesting pass; the fourth '[' at byte 3 is refused.
  limits.maxDepth = 3;
  EXPECT_EQ(Read("[[{}]]", 1024, limits), "[ [ { } ] ]");
  EXPECT_THAT(Read("[[[[]]]]", 1024, limits),
              HasSubstr("arrays and objects nested deeper than 3 levels at byte 3"));
  // The default limit holds a million open arrays without a million frames of anything.
  EXPECT_THAT(Read(std::string(1'000'000, '['), 4096),
              HasSubstr("nested deeper than 512 levels at byte 512"));
}

TEST(JsonReader, ReadsValuesBetweenTextOfItsCaller) {
  const std::string script = "var nodes = [1,2];\r\nvar edges = [];\r\n";
  TTextSource input(script, 5);
  TJsonReader reader(input);
  TTrace nodes;
  TTrace edges;
  // ExpectText matches literal text, and its second argument names that text in the error message.
  reader.ExpectText("var nodes = ", "the nodes");
  reader.ReadValue(nodes);
  reader.ExpectText(";\r\nvar edges = ", "the edges");
  reader.ReadValue(edges);
  // The offset is 12 + 5 + 3 + 12 + 2 = 34: it stands just after "[]", before the final ";\r\n".
  EXPECT_EQ(reader.Offset(), 34u);
  reader.ExpectText(";\r\n", "the end of the line");
  reader.ExpectEnd();
  EXPECT_EQ(nodes.str(), "[ n:1 n:2 ]");
  EXPECT_EQ(edges.str(), "[ ]");
  TTextSource other("var nodes = [];\nvar edges", 3);
  TJsonReader second(other);
  second.ExpectText("var nodes = ", "the nodes");
  second.ReadValue(nodes);
  try {
    // The mismatch is the bare line feed at byte 15, but the error reports byte 14, where the
    // expected text begins.
    second.ExpectText(";\r\nvar edges = ", "\";\", a line break and \"var edges = \"");
    FAIL() << "a line feed alone passed for CR LF";
  } catch (const EJsonSyntax& e) {
    EXPECT_STREQ(e.what(), "expected \";\", a line break and \"var edges = \" at byte 14");
    EXPECT_EQ(e.offset(), 14u);
  }
}

// An error the input raises (a damaged source) passes through the reader unchanged.
TEST(JsonReader, LetsTheInputsOwnErrorsThrough) {
  // The source gives a partial array, then throws on the next pull, in the middle of the value.
  struct TFailing : TByteSource {
    bool given = false;
    std::string_view Pull() override {
      if (given) throw EKVRError("the source is damaged");
      given = true;
      return "[1,2,";
    }
  } input;
  TJsonReader reader(input);
  TTrace trace;
  EXPECT_THROW(
      {
        try {
          reader.ReadValue(trace);
        } catch (const EJsonSyntax&) {
          // A source's own exception must not be turned into a syntax error.
          FAIL() << "the source's error became a syntax error";
        }
      },
      EKVRError);
}

}  // namespace
}  // namespace kvr
