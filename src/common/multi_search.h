#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kvr {

// Finds many texts at once: one pass over a text reports every occurrence of every pattern,
// overlapping ones included; bytes are compared exactly. An Aho-Corasick automaton over the
// patterns' beginnings, as far as they are needed to tell a pattern from the others (at least
// a few bytes); the rest of a pattern is compared where its beginning is found. So the
// automaton stays small when many long patterns differ early, as addresses do.
class TMultiSearch {
 public:
  // `patterns` must be distinct and not empty, and must outlive the object; a pattern is named
  // by its index.
  explicit TMultiSearch(std::vector<std::string_view> patterns);

  // Calls found(pattern, start) for every occurrence in `text`; the occurrences of one pattern
  // come in ascending order of their starts.
  template <typename F>
  void ForEachOccurrence(std::string_view text, F&& found) const {
    ForEachCandidate(text, [&](const TNode& node, size_t start) {
      if (Matches(node, text, start)) found(node.output, start);
    });
  }

  struct TScan {
    bool anyOccurrence = false;
    size_t openPrefix = 0;  // the longest end of the text that begins some pattern
  };
  // Whether any pattern occurs in `text`, and how much of its end could begin one.
  TScan Scan(std::string_view text) const;

 private:
  static constexpr uint32_t Root = 0;
  static constexpr uint32_t None = UINT32_MAX;
  // A pattern is told from all others this far at least, where it is long enough.
  static constexpr uint32_t MinimalBeginning = 4;
  struct TNode {
    uint32_t firstChild = 0;  // into FChildBytes / FChildNodes
    uint32_t childCount = 0;
    uint32_t fail = Root;
    uint32_t output = None;      // the pattern that ends here, or whose beginning ends here
    uint32_t outputLink = None;  // the nearest node on the fail chain with an output
    uint32_t depth = 0;
  };

  // Walks `text` and calls candidate(node, start) for every output node reached, a pattern
  // whose beginning (MinimalBeginning bytes or all of it) starts at `start`; returns the state
  // the text ends in.
  template <typename F>
  uint32_t ForEachCandidate(std::string_view text, F&& candidate) const {
    uint32_t state = Root;
    for (size_t i = 0; i < text.size(); ++i) {
      state = Next(state, static_cast<uint8_t>(text[i]));
      for (uint32_t node = FNodes[state].output != None ? state : FNodes[state].outputLink;
           node != None; node = FNodes[node].outputLink)
        candidate(FNodes[node], i + 1 - FNodes[node].depth);
    }
    return state;
  }

  // Whether the output pattern of `node`, begun at `start`, is all there in `text`.
  bool Matches(const TNode& node, std::string_view text, size_t start) const {
    const std::string_view pattern = FPatterns[node.output];
    return pattern.size() == node.depth || (text.size() - start >= pattern.size() &&
                                            text.compare(start, pattern.size(), pattern) == 0);
  }
  uint32_t Child(uint32_t node, uint8_t byte) const;
  uint32_t Next(uint32_t state, uint8_t byte) const {
    for (;;) {
      const uint32_t child = Child(state, byte);
      if (child != None) return child;
      if (state == Root) return Root;
      state = FNodes[state].fail;
    }
  }

  std::vector<std::string_view> FPatterns;
  std::vector<TNode> FNodes;          // breadth first: a node's children follow one another
  std::vector<uint8_t> FChildBytes;   // each node's children's bytes, ascending
  std::vector<uint32_t> FChildNodes;  // and the children
};

}  // namespace kvr
