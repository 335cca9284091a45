#include "common/multi_replace.h"

#include <bitset>
#include <map>
#include <unordered_set>

#include "common/multi_search.h"
#include "common/strutil.h"

namespace kvr {

namespace {

// A stretch of the text that one of the texts replaces.
struct TClaim {
  size_t end;
  uint32_t text;
};
using TClaims = std::map<size_t, TClaim>;  // by start; the stretches never overlap

bool Overlaps(const TClaims& claims, size_t start, size_t end) {
  const auto after = claims.lower_bound(start);
  if (after != claims.end() && after->first < end) return true;
  return after != claims.begin() && std::prev(after)->second.end > start;
}

std::string OneAfterTheOther(std::string_view text, const std::vector<std::string_view>& texts,
                             const std::vector<std::string>& replacements) {
  std::string result(text);
  for (size_t i = 0; i < texts.size(); ++i) result = ReplaceAll(result, texts[i], replacements[i]);
  return result;
}

// Whether a text can overlap, lie in or hold a (non-empty) replacement, wherever it stands:
// then a later text could be found in what an earlier one put in.
bool ReplacementsCanMeetTexts(const TMultiSearch& textSearch,
                              const std::vector<std::string>& replacements,
                              const std::vector<std::string_view>& texts) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> pieces;
  for (const std::string& replacement : replacements)
    if (!replacement.empty() && seen.insert(replacement).second) pieces.push_back(replacement);
  if (pieces.empty()) return false;
  for (const std::string_view piece : pieces) {
    const TMultiSearch::TScan scan = textSearch.Scan(piece);  // a text in it, or begun by its end
    if (scan.anyOccurrence || scan.openPrefix > 0) return true;
  }
  const TMultiSearch pieceSearch(pieces);
  for (const std::string_view text : texts) {
    const TMultiSearch::TScan scan = pieceSearch.Scan(text);  // it in a text, or begun by one's end
    if (scan.anyOccurrence || scan.openPrefix > 0) return true;
  }
  return false;
}

// Whether a text could span the gap that an empty replacement leaves: it would hold the byte
// just before the gap and the one just after it. The neighbours are looked up in the original
// text, past stretches that are themselves removed; a neighbour inside a non-empty replacement
// is covered by ReplacementsCanMeetTexts.
bool GapsCanBeSpanned(std::string_view text, const TClaims& claims,
                      const std::vector<std::string>& replacements,
                      const std::bitset<256>& bytesOfTexts) {
  const auto removed = [&](TClaims::const_iterator claim) {
    return replacements[claim->second.text].empty();
  };
  const auto holds = [&](size_t at) { return bytesOfTexts[static_cast<uint8_t>(text[at])]; };
  for (auto claim = claims.begin(); claim != claims.end(); ++claim) {
    if (!removed(claim)) continue;
    bool leftOpen = false;
    for (auto at = claim;;) {
      if (at->first == 0) break;
      if (holds(at->first - 1)) {
        leftOpen = true;
        break;
      }
      if (at == claims.begin()) break;
      const auto before = std::prev(at);
      if (before->second.end != at->first || !removed(before)) break;
      at = before;
    }
    if (!leftOpen) continue;
    for (auto at = claim;;) {
      if (at->second.end == text.size()) break;
      if (holds(at->second.end)) return true;
      const auto after = std::next(at);
      if (after == claims.end() || after->first != at->second.end || !removed(after)) break;
      at = after;
    }
  }
  return false;
}

}  // namespace

std::string ReplaceAllInTurn(std::string_view text, const std::vector<std::string>& from,
                             const std::function<std::string(const std::string&)>& replacementOf) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> texts;
  std::vector<std::string> replacements;
  for (const std::string& candidate : from) {
    if (candidate.empty() || !seen.insert(candidate).second) continue;
    texts.push_back(candidate);
    replacements.push_back(replacementOf(candidate));
  }
  if (texts.size() <= 1) return OneAfterTheOther(text, texts, replacements);

  const TMultiSearch textSearch(texts);
  if (ReplacementsCanMeetTexts(textSearch, replacements, texts))
    return OneAfterTheOther(text, texts, replacements);

  // Every occurrence of every text, grouped by text with the starts ascending.
  std::vector<std::pair<uint32_t, size_t>> found;
  textSearch.ForEachOccurrence(
      text, [&](uint32_t index, size_t start) { found.emplace_back(index, start); });
  std::vector<size_t> first(texts.size() + 1, 0);
  for (const auto& occurrence : found) ++first[occurrence.first + 1];
  for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  std::vector<size_t> starts(found.size());
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  for (const auto& [index, start] : found) starts[filled[index]++] = start;
  found = {};

  // Each text in turn takes its occurrences from left to right, as ReplaceAll does, skipping
  // those that overlap its previous one or a stretch an earlier text took.
  TClaims claims;
  for (uint32_t index = 0; index < texts.size(); ++index) {
    size_t previousEnd = 0;
    for (size_t i = first[index]; i < first[index + 1]; ++i) {
      const size_t start = starts[i];
      const size_t end = start + texts[index].size();
      if (start < previousEnd || Overlaps(claims, start, end)) continue;
      claims.emplace(start, TClaim{end, index});
      previousEnd = end;
    }
  }

  std::bitset<256> bytesOfTexts;
  for (const std::string_view t : texts)
    for (const char c : t) bytesOfTexts.set(static_cast<uint8_t>(c));
  if (GapsCanBeSpanned(text, claims, replacements, bytesOfTexts))
    return OneAfterTheOther(text, texts, replacements);

  std::string result;
  result.reserve(text.size());
  size_t done = 0;
  for (const auto& [start, claim] : claims) {
    result.append(text, done, start - done);
    result += replacements[claim.text];
    done = claim.end;
  }
  result.append(text, done);
  return result;
}

}  // namespace kvr
