#include "common/language.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/language_table.h"
#include "common/network_naming.h"
#include "common/network_naming_internal.h"

namespace kvr {
namespace {

// The window thread and the export thread both look texts up, so the language in force is
// guarded.
std::mutex languageMutex;
std::string currentLanguage;

// The interface language of the application configuration. The exporter has none, which
// reads as English.
std::string ConfiguredLanguage() { return "en"; }

const std::unordered_map<std::string_view, const TTextRow*>& RowsByKey() {
  static const auto rowsByKey = [] {
    std::unordered_map<std::string_view, const TTextRow*> map;
    const auto rows = InterfaceTextRows();
    map.reserve(rows.size());
    for (const TTextRow& row : rows) map.emplace(row.key, &row);
    return map;
  }();
  return rowsByKey;
}

const std::string& WordOf(const tNetworkNamingItem& words, TNetworkWord word) {
  switch (word) {
    case TNetworkWord::Following:
      return words.following;
    case TNetworkWord::Followings:
      return words.followings;
    case TNetworkWord::Follower:
      return words.follower;
    case TNetworkWord::Followers:
      return words.followers;
    case TNetworkWord::None:
      break;
  }
  static const std::string none;
  return none;
}

// Joins the cell's pieces; network words are fetched now, in the language of the lookup, and
// only when the cell has any.
std::string ComposeCell(const TTextCell& cell, std::string_view language) {
  const auto pieces = InterfaceTextPieces().subspan(cell.first, cell.count);
  if (pieces.size() == 1 && pieces[0].word == TNetworkWord::None) {
    return std::string(pieces[0].text);
  }
  const bool hasWords = std::any_of(pieces.begin(), pieces.end(), [](const TTextPiece& piece) {
    return piece.word != TNetworkWord::None;
  });
  const tNetworkNamingItem words = hasWords ? NetworkNamingItemIn(language) : tNetworkNamingItem{};
  std::string text;
  for (const TTextPiece& piece : pieces) {
    text += piece.word == TNetworkWord::None ? piece.text : WordOf(words, piece.word);
  }
  return text;
}

}  // namespace

std::string GetLanguageText(std::string_view Key, std::string_view Language) {
  const std::string language = Language.empty() ? ConfiguredLanguage() : std::string(Language);
  {
    std::lock_guard lock(languageMutex);
    currentLanguage = language;
  }
  const auto found = RowsByKey().find(Key);
  if (found == RowsByKey().end()) return {};
  const TTextRow& row = *found->second;
  // Language codes are exact: "EN" or "De" select no column.
  const TTextCell* cell = language == "en"   ? &row.english
                          : language == "de" ? &row.german
                                             : nullptr;
  if (!cell || !cell->present) return {};
  return ComposeCell(*cell, language);
}

std::string CurrentLanguage() {
  std::lock_guard lock(languageMutex);
  return currentLanguage;
}

void UseConfiguredLanguage() {
  std::lock_guard lock(languageMutex);
  currentLanguage = ConfiguredLanguage();
}

}  // namespace kvr
