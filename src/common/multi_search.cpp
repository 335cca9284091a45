#include "common/multi_search.h"

#include <algorithm>
#include <numeric>

namespace kvr {

TMultiSearch::TMultiSearch(std::vector<std::string_view> patterns)
    : FPatterns(std::move(patterns)) {
  // The trie is built breadth first from the sorted patterns: the patterns below a node are a
  // run of the sorted list, a run splits into its children's runs by the next byte, and so a
  // node's children are made one after the other, in ascending byte order. A run of one
  // pattern ends the path: that pattern's beginning is told from all others.
  std::vector<uint32_t> order(FPatterns.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return FPatterns[a] < FPatterns[b]; });
  const auto byteAt = [&](size_t run, size_t depth) {
    return static_cast<uint8_t>(FPatterns[order[run]][depth]);
  };
  struct TRun {
    size_t begin, end;
  };
  std::vector<TRun> runs{{0, order.size()}};
  FNodes.emplace_back();
  for (uint32_t node = 0; node < FNodes.size(); ++node) {
    auto [begin, end] = runs[node];
    const uint32_t depth = FNodes[node].depth;
    // A pattern that ends here sorts before those that go on.
    for (; begin < end && FPatterns[order[begin]].size() == depth; ++begin)
      FNodes[node].output = order[begin];
    FNodes[node].firstChild = static_cast<uint32_t>(FChildBytes.size());
    const bool alone = end - begin == 1 && FNodes[node].output == None && node != Root &&
                       depth >= std::min<size_t>(FPatterns[order[begin]].size(), MinimalBeginning);
    if (alone) {
      FNodes[node].output = order[begin];
      continue;
    }
    while (begin < end) {
      const uint8_t byte = byteAt(begin, depth);
      size_t next = begin + 1;
      while (next < end && byteAt(next, depth) == byte) ++next;
      FChildBytes.push_back(byte);
      FChildNodes.push_back(static_cast<uint32_t>(FNodes.size()));
      FNodes.emplace_back().depth = depth + 1;
      runs.push_back({begin, next});
      begin = next;
    }
    FNodes[node].childCount = static_cast<uint32_t>(FChildBytes.size()) - FNodes[node].firstChild;
  }

  // Fail links in the same breadth-first order: a fail target is shallower, so it is ready.
  for (uint32_t parent = 0; parent < FNodes.size(); ++parent) {
    const TNode& from = FNodes[parent];
    for (uint32_t slot = from.firstChild; slot < from.firstChild + from.childCount; ++slot) {
      const uint32_t child = FChildNodes[slot];
      const uint32_t fail = parent == Root ? Root : Next(from.fail, FChildBytes[slot]);
      FNodes[child].fail = fail;
      FNodes[child].outputLink = FNodes[fail].output != None ? fail : FNodes[fail].outputLink;
    }
  }
}

uint32_t TMultiSearch::Child(uint32_t node, uint8_t byte) const {
  const TNode& n = FNodes[node];
  const uint8_t* first = FChildBytes.data() + n.firstChild;
  const uint8_t* last = first + n.childCount;
  const uint8_t* found =
      n.childCount <= 8 ? std::find(first, last, byte) : std::lower_bound(first, last, byte);
  if (found == last || *found != byte) return None;
  return FChildNodes[static_cast<size_t>(found - FChildBytes.data())];
}

TMultiSearch::TScan TMultiSearch::Scan(std::string_view text) const {
  TScan scan;
  const uint32_t state = ForEachCandidate(text, [&](const TNode& node, size_t start) {
    if (Matches(node, text, start)) {
      scan.anyOccurrence = true;
      return;
    }
    // A pattern begun here that the text ends in: the automaton knows only its beginning.
    const std::string_view pattern = FPatterns[node.output];
    const size_t rest = text.size() - start;
    if (rest < pattern.size() && text.compare(start, rest, pattern, 0, rest) == 0)
      scan.openPrefix = std::max(scan.openPrefix, rest);
  });
  scan.openPrefix = std::max<size_t>(scan.openPrefix, FNodes[state].depth);
  return scan;
}

}  // namespace kvr
