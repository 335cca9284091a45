#include "common/json.h"

#include <gtest/gtest.h>

namespace kvr {
namespace {

TEST(JsonString, EscapesAsTheExportFormatRequires) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"a/b", R"("a\/b")"},
      {"\"q\" \\", R"("\"q\" \\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x01\x1f", 2), R"("\u0001\u001F")"},
      {"\x7f", "\"\x7f\""},
      {"\u00e9", R"("\u00E9")"},
      {"\u20ac", R"("\u20AC")"},
      {"\U0001F600", R"("\uD83D\uDE00")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonString, MalformedUtf8ReadsAsReplacementCharacter) {
  EXPECT_EQ(JsonString("a\xff"
                       "b"),
            R"("a\uFFFDb")");
}

TEST(CompactJson, KeepsInsertionOrderWithoutBlanks) {
  TJSONObject object;
  object["zeta"] = "1";
  object["alpha"] = TJSONObject::array({"x", 2});
  object["mid"] = TJSONObject::object();
  // The largest 32-bit unsigned value is written in full.
  object["n"] = 4294967295u;
  object["neg"] = -5;
  object["b"] = true;
  object["nul"] = nullptr;
  EXPECT_EQ(ToCompactJson(object),
            R"({"zeta":"1","alpha":["x",2],"mid":{},"n":4294967295,"neg":-5,"b":true,"nul":null})");
}

TEST(CompactJson, EmptyArrayAndNestedObjects) {
  TJSONObject object;
  object["a"] = TJSONObject::array();
  // Indexing a missing key creates a nested object; its key is escaped like any other string.
  object["o"]["k/ey"] = "v";
  EXPECT_EQ(ToCompactJson(object), R"({"a":[],"o":{"k\/ey":"v"}})");
}

}  // namespace
}  // namespace kvr
