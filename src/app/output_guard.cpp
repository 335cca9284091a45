#include "app/output_guard.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "app/checksum_file.h"
#include "export/package_builder.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

// What tells one file from another: its device and index when it exists, its resolved path
// always (the path it would be created at).
using TFileId = std::pair<uint64_t, uint64_t>;

struct TFileKey {
  std::optional<TFileId> inode;
  std::string resolved;
};

// Links are followed also where they lead to no file yet: a file created through such a link
// is created at its target.
constexpr int MaxLinkHops = 40;

TFileKey KeyOf(const std::string& path) {
  TFileKey key;
  platform::TFileState state;
  if (!path.empty() && platform::FileStateOf(path, state)) key.inode = {state.device, state.index};
  std::error_code ec;
  fs::path at = fs::absolute(Utf8Path(path), ec);
  for (int hop = 0; hop < MaxLinkHops && fs::is_symlink(at, ec); ++hop) {
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) break;
    at = at.parent_path() / target;
  }
  fs::path resolved = fs::weakly_canonical(at, ec);
  if (ec) resolved = at.lexically_normal();
  key.resolved = Utf8Of(resolved);
  return key;
}

std::string Quoted(const TRunFile& file) { return file.role + " \"" + file.path + "\""; }

// The file name of a path, letters A-Z as a-z.
std::string FoldedName(const std::string& path) {
  std::string name = Utf8Of(Utf8Path(path).filename());
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// Whether `inner` lies below the folder `outer` (both resolved).
bool IsBelow(const fs::path& inner, const fs::path& outer) {
  auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return outerEnd == outer.end() && innerAt != inner.end();
}

}  // namespace

std::vector<TRunFile> OutputsOfRun(const std::string& destination, const std::string& role) {
  if (destination.empty()) return {};
  return {{destination, role},
          {ChecksumFilePath(destination), "the checksum file"},
          {IncompletePackagePath(destination), "the incomplete package"}};
}

void RefuseOutputsOverInputs(const std::vector<TRunFile>& outputs,
                             const std::vector<TRunFile>& inputs) {
  std::map<TFileId, const TRunFile*> byInode;
  std::map<std::string, const TRunFile*> byPath;
  for (const TRunFile& input : inputs) {
    if (input.path.empty()) continue;
    const TFileKey key = KeyOf(input.path);
    if (key.inode) byInode.emplace(*key.inode, &input);
    byPath.emplace(key.resolved, &input);
  }
  for (const TRunFile& output : outputs) {
    if (output.path.empty()) continue;
    const TFileKey key = KeyOf(output.path);
    const TRunFile* same = nullptr;
    if (const auto it = key.inode ? byInode.find(*key.inode) : byInode.end(); it != byInode.end())
      same = it->second;
    else if (const auto at = byPath.find(key.resolved); at != byPath.end())
      same = at->second;
    if (same) throw ERefusedPath(Quoted(output) + " is " + Quoted(*same));
  }
}

void CheckRunFiles(const std::string& source, const std::string& destination,
                   const std::string& report) {
  std::vector<TRunFile> outputs = OutputsOfRun(destination);
  const TRunFile reportFile{report, "the report"};
  RefuseOutputsOverInputs({reportFile}, outputs);
  outputs.push_back(reportFile);
  RefuseOutputsOverInputs(outputs, {{source, "the case file"}});
}

void CheckBatchFiles(const std::vector<TBatchCase>& plan, const std::string& report) {
  // A case that fails puts what it wrote where another case's package goes ("x.SNFN" and
  // "x.incomplete.SNT"): one would replace the other. Letter case aside, as PlanBatch does.
  std::map<std::string, const TBatchCase*> byPackage;
  for (const TBatchCase& batchCase : plan)
    byPackage.emplace(FoldedName(batchCase.package), &batchCase);
  for (const TBatchCase& batchCase : plan) {
    const std::string incomplete = IncompletePackagePath(batchCase.package);
    if (const auto it = byPackage.find(FoldedName(incomplete)); it != byPackage.end())
      throw ERefusedPath("the incomplete package of the case \"" + batchCase.caseFile +
                         "\" would be the package of the case \"" + it->second->caseFile +
                         "\", \"" + it->second->package + "\"");
  }
  std::vector<TRunFile> cases;
  std::vector<TRunFile> outputs{{report, "the report"}};
  for (const TBatchCase& batchCase : plan) {
    cases.push_back({batchCase.caseFile, "the case file"});
    for (TRunFile& output : OutputsOfRun(batchCase.package, "the package"))
      outputs.push_back(std::move(output));
  }
  RefuseOutputsOverInputs(outputs, cases);
}

bool WouldRemoveAny(const fs::path& entry, const std::vector<std::string>& inputs) {
  platform::TFileState state;
  if (!platform::FileStateOf(Utf8Of(entry), state, false)) return false;
  std::error_code ec;
  const fs::path folder = state.folder ? fs::canonical(entry, ec) : fs::path();
  for (const std::string& input : inputs) {
    const TFileKey key = KeyOf(input);
    if (key.inode && *key.inode == TFileId{state.device, state.index}) return true;
    if (!folder.empty() && IsBelow(Utf8Path(key.resolved), folder)) return true;
  }
  return false;
}

}  // namespace kvr
