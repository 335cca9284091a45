/*
 * Checks that CreateGuidString gives a braced upper-case GUID with version digit 4 and variant 8,
 * 9, A or B, and that 200 calls give 200 different strings.
 */
#include "common/guid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/regex_matchers.h"

namespace kvr {
namespace {

using kvr::testing::MatchesRegex;

TEST(CreateGuidString, RegistryFormVersionFourAndNeverTheSame) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string guid = CreateGuidString();
    // 32 hex digits, four hyphens and two braces make 38 characters.
    ASSERT_EQ(guid.size(), 38u);
    EXPECT_THAT(guid, MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                   "[0-9A-F]{12}\\}"));
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace kvr
