#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The interface text table as built from texts/interface_texts.tsv at build time.

namespace kvr {

// A network word that a composed text takes at lookup time; None marks a fixed piece.
enum class TNetworkWord : uint8_t { None, Following, Followings, Follower, Followers };

struct TTextPiece {
  std::string_view text;  // the fixed text when word is None, else empty
  TNetworkWord word;
};

// One language's cell of a row: absent (no text in that language), or the pieces
// [first, first + count) of InterfaceTextPieces(); no pieces is the empty text.
struct TTextCell {
  bool present;
  uint16_t first;
  uint16_t count;
};

struct TTextRow {
  std::string_view key;
  TTextCell english;
  TTextCell german;
};

// The rows in the order of the data file.
std::span<const TTextRow> InterfaceTextRows();
std::span<const TTextPiece> InterfaceTextPieces();

}  // namespace kvr
