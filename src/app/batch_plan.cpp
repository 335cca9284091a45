/*
 * Maps each case file to a package path in the output folder, in the given order. Names are keyed
 * with A-Z folded to lower case, so two cases whose packages would collide, even only by letter
 * case, raise EKVRError and no plan is returned.
 */
#include "app/batch_plan.h"

#include <filesystem>
#include <unordered_map>

#include "common/errors.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

std::string FoldedCase(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

}  // namespace

std::string BatchPackageName(const std::string& caseFile) {
  return Utf8Of(Utf8Path(caseFile).stem()) + ".kvrmeridon";
}

std::vector<TBatchCase> PlanBatch(const std::string& outDir,
                                  const std::vector<std::string>& cases) {
  std::vector<TBatchCase> plan;
  std::unordered_map<std::string, size_t> byName;
  for (const std::string& caseFile : cases) {
    const std::string name = BatchPackageName(caseFile);
    // The key is the folded name, and the value is the index this case gets in plan. try_emplace
    // keeps an existing key, so it->second is the first case of that name. For example, "A.SNFN"
    // and then "a.snfn" both map to key "a.kvrmeridon".
    const auto [it, added] = byName.try_emplace(FoldedCase(name), plan.size());
    if (!added) {
      const std::string earlier = Utf8Of(Utf8Path(plan[it->second].package).filename());
      throw EKVRError("the cases \"" + plan[it->second].caseFile + "\" and \"" + caseFile +
                      "\" would both be exported to \"" + earlier + "\"" +
                      (earlier == name ? "" : " (letter case aside)"));
    }
    plan.push_back({caseFile, Utf8Of(Utf8Path(outDir) / Utf8Path(name))});
  }
  return plan;
}

}  // namespace kvr
