/*
 * Tests the batch plan. Each case file maps to its base name with the package extension inside the
 * output folder, and the plan keeps the input order. Two cases that land on one package name are
 * refused with an error naming both, also when only letter case tells them apart.
 */
#include "app/batch_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {
namespace {

TEST(BatchPlan, EachCaseGoesToItsBaseNameInTheOutputFolder) {
  struct Case {
    std::string caseFile, package;
  };
  // Only the last extension is dropped: "a.b.SNT" keeps "a.b". A name with no extension, or one
  // that starts with a dot, keeps its whole name.
  const Case cases[] = {
      {"/cases/Smith 2024.SNFN", "Smith 2024.kvrmeridon"},
      {"relative/a.b.SNT", "a.b.kvrmeridon"},
      {"no-extension", "no-extension.kvrmeridon"},
      {"/cases/.hidden", ".hidden.kvrmeridon"},
  };
  for (const Case& c : cases) EXPECT_EQ(BatchPackageName(c.caseFile), c.package) << c.caseFile;

  const std::vector<TBatchCase> plan = PlanBatch("/out", {"/c/a.SNFN", "b.SNI", "/d/c.SNT"});
  ASSERT_EQ(plan.size(), 3u);
  EXPECT_EQ(plan[0].caseFile, "/c/a.SNFN");
  // The folder as given, then the system's separator.
  const std::string out = std::string("/out") + PathSeparator;
  EXPECT_EQ(plan[0].package, out + "a.kvrmeridon");
  EXPECT_EQ(plan[1].package, out + "b.kvrmeridon");
  EXPECT_EQ(plan[2].package, out + "c.kvrmeridon");
}

TEST(BatchPlan, TwoCasesForOnePackageAreRefusedNamingBoth) {
  struct Case {
    std::vector<std::string> cases;
    std::string error;
  };
  // The error names the earlier case and the later one that collides, in input order, and the
  // package name keeps the earlier case's spelling. A case in between that maps elsewhere does not
  // matter, and the same path given twice is refused too.
  const Case cases[] = {
      {{"/x/a.SNFN", "b.SNT", "/y/a.SNFN"},
       R"(the cases "/x/a.SNFN" and "/y/a.SNFN" would both be exported to "a.kvrmeridon")"},
      {{"a.SNFN", "a.SNT"},
       R"(the cases "a.SNFN" and "a.SNT" would both be exported to "a.kvrmeridon")"},
      {{"Case.SNFN", "x/CASE.SNFN"},
       R"(the cases "Case.SNFN" and "x/CASE.SNFN" would both be exported to "Case.kvrmeridon")"
       " (letter case aside)"},
      {{"same.SNFN", "same.SNFN"},
       R"(the cases "same.SNFN" and "same.SNFN" would both be exported to "same.kvrmeridon")"},
  };
  for (const Case& c : cases) {
    try {
      // Every row must throw EKVRError; returning normally counts as a test failure.
      PlanBatch("/out", c.cases);
      ADD_FAILURE() << "not refused: " << c.error;
    } catch (const EKVRError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace kvr
