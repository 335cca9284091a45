// Turns the interface text table (interface_texts.tsv) into C++ source at build time, so the
// program never looks for the file at run time. The format is described at the top of the
// table itself; any fault in it stops the build with the line that has it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Compared with the whole line, so the three columns must be exactly key, English and German, in
// this order.
constexpr std::string_view HeaderRow = "key\ten\tde";
// A cell of exactly these two characters has no text, unlike an empty cell, which has an empty
// one.
constexpr std::string_view NoTextMarker = "\\-";

struct TPiece {
  std::string text;
  std::string word;  // enumerator name of the network word; empty for a fixed piece
};

// present is false only for the no-text marker; an empty cell is present with no pieces.
struct TCell {
  bool present = false;
  std::vector<TPiece> pieces;
};

struct TRow {
  std::string key;
  TCell english;
  TCell german;
};

class ETableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tabs are kept out of the fields: two tabs in a row give an empty middle field, and an empty line
// gives one empty field.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Letters are ASCII only; any byte of a multi-byte character fails.
bool IsKey(std::string_view key) {
  if (key.empty()) return false;
  for (const char c : key) {
    const bool isWordChar =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!isWordChar) return false;
  }
  return true;
}

// Well-formed UTF-8 without overlong forms, surrogates or code points past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      // Continuation bytes 0x80 to 0xBF and bytes 0xF8 and up cannot start a character.
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // The least code point each length may encode: C0 80 decodes to 0, below 0x80 for length two,
    // and is rejected as overlong.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF) return false;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

// Only these four words are known; "{member}" and the short forms fail even though the network
// item has them.
std::string WordEnumerator(std::string_view name) {
  if (name == "following") return "Following";
  if (name == "followings") return "Followings";
  if (name == "follower") return "Follower";
  if (name == "followers") return "Followers";
  throw ETableError("unknown network word {" + std::string(name) +
                    "} (known: {following}, {followings}, {follower}, {followers})");
}

// The letter after a backslash; "\s" is a blank, the only way to place one at either end of a
// cell.
char Unescape(char code) {
  switch (code) {
    case '\\':
      return '\\';
    case 't':
      return '\t';
    case 'r':
      return '\r';
    case 'n':
      return '\n';
    case 's':
      return ' ';
    case '{':
      return '{';
    case '}':
      return '}';
    default:
      throw ETableError(std::string("unknown escape \\") + code);
  }
}

TCell ParseCell(std::string_view field) {
  TCell cell;
  if (field == NoTextMarker) return cell;
  cell.present = true;
  // Checked on the raw cell, so escapes at the ends pass.
  if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) {
    throw ETableError("a blank at the start or end of a text must be written \\s");
  }
  std::string fixed;
  const auto flushFixed = [&] {
    if (!fixed.empty()) cell.pieces.push_back({fixed, {}});
    fixed.clear();
  };
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '\\') {
      if (i + 1 == field.size()) throw ETableError("a text ends in a lone backslash");
      // The marker is recognised only as the whole cell, so inside a text it is rejected.
      if (field[i + 1] == '-') throw ETableError("\\- must stand alone in its cell");
      fixed += Unescape(field[++i]);
    } else if (c == '{') {
      // The word name runs to the first }, with no escapes read inside the braces.
      const size_t close = field.find('}', i);
      if (close == std::string_view::npos) throw ETableError("unclosed {");
      // Fixed text is flushed first so pieces keep their order: "a {follower} b" gives "a ", the
      // Follower word, and " b".
      flushFixed();
      cell.pieces.push_back({{}, WordEnumerator(field.substr(i + 1, close - i - 1))});
      i = close;
    } else if (c == '}') {
      throw ETableError("a lone } must be written \\}");
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw ETableError("a control character must be written as an escape");
    } else {
      fixed += c;
    }
  }
  flushFixed();
  return cell;
}

std::vector<TRow> ReadTable(std::istream& in) {
  std::vector<TRow> rows;
  std::set<std::string, std::less<>> keys;
  bool headerSeen = false;
  std::string line;
  // Line numbers count every line, comments and blanks included, so an error names the file's own
  // line.
  for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
    try {
      // A UTF-8 byte order mark is allowed only on the first line.
      if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      if (!line.empty() && line.back() == '\r') line.pop_back();  // edited with CR LF line ends
      // Comments and blank lines are skipped before the header as well, so the header need not be
      // the first line.
      if (line.empty() || line.front() == '#') continue;
      if (!IsValidUtf8(line)) throw ETableError("the line is not valid UTF-8");
      if (!headerSeen) {
        if (line != HeaderRow) throw ETableError("the first row must be: key<TAB>en<TAB>de");
        headerSeen = true;
        continue;
      }
      const auto fields = SplitTabs(line);
      if (fields.size() != 3) {
        throw ETableError("a row needs exactly three cells (key, English, German), found " +
                          std::to_string(fields.size()));
      }
      if (!IsKey(fields[0])) throw ETableError("a key holds only letters, digits and _");
      // The set holds every key seen so far; emplace reports false for a repeat.
      if (!keys.emplace(fields[0]).second) throw ETableError("key listed twice");
      rows.push_back({std::string(fields[0]), ParseCell(fields[1]), ParseCell(fields[2])});
    } catch (const ETableError& error) {
      // Only ETableError gets the line number; other exceptions pass on to main unchanged.
      throw ETableError("line " + std::to_string(lineNumber) + ": " + error.what());
    }
  }
  if (!headerSeen) throw ETableError("the table has no header row");
  return rows;
}

std::string CppLiteral(std::string_view text) {
  std::string literal = "\"";
  for (const char c : text) {
    // Only these five characters need escaping: ParseCell rejects raw control characters, so tab,
    // CR and LF come from escapes, and keys hold word characters only.
    switch (c) {
      case '"':
        literal += "\\\"";
        break;
      case '\\':
        literal += "\\\\";
        break;
      case '\t':
        literal += "\\t";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\n':
        literal += "\\n";
        break;
      default:
        literal += c;  // UTF-8 passes through as the source's own encoding
    }
  }
  return literal + "\"";
}

// Appends the cell's pieces to the pool and returns its initialiser.
std::string EmitCell(const TCell& cell, std::vector<TPiece>& pool) {
  if (!cell.present) return "{false, 0, 0}";
  // All cells share one pool, a cell naming its first piece and count: a first row with two
  // English and one German piece gives {true, 0, 2} and {true, 2, 1}.
  const size_t first = pool.size();
  pool.insert(pool.end(), cell.pieces.begin(), cell.pieces.end());
  // Checked after each cell, so no offset or count past 65535 is emitted.
  if (pool.size() > UINT16_MAX) throw ETableError("the table has too many text pieces");
  return "{true, " + std::to_string(first) + ", " + std::to_string(cell.pieces.size()) + "}";
}

std::string EmitSource(const std::vector<TRow>& rows) {
  std::vector<TPiece> pool;
  std::ostringstream rowLines;
  for (const TRow& row : rows) {
    const std::string english = EmitCell(row.english, pool);
    const std::string german = EmitCell(row.german, pool);
    rowLines << "    {" << CppLiteral(row.key) << ", " << english << ", " << german << "},\n";
  }
  std::ostringstream out;
  out << "// Generated from interface_texts.tsv by make_interface_texts; edit the table instead.\n"
      << "#include \"common/language_table.h\"\n\n"
      << "namespace kvr {\nnamespace {\n\n"
      << "constexpr TTextPiece Pieces[] = {\n";
  for (const TPiece& piece : pool) {
    out << "    {" << CppLiteral(piece.text)
        << ", TNetworkWord::" << (piece.word.empty() ? "None" : piece.word) << "},\n";
  }
  // An empty table still needs one element for a valid array.
  if (pool.empty()) out << "    {\"\", TNetworkWord::None},\n";
  out << "};\n\nconstexpr TTextRow Rows[] = {\n" << rowLines.str();
  if (rows.empty()) out << "    {\"\", {false, 0, 0}, {false, 0, 0}},\n";
  out << "};\n\n}  // namespace\n\n"
      << "std::span<const TTextRow> InterfaceTextRows() { return std::span(Rows, " << rows.size()
      << "); }\n"
      << "std::span<const TTextPiece> InterfaceTextPieces() { return std::span(Pieces, "
      << pool.size() << "); }\n\n"
      << "}  // namespace kvr\n";
  return out.str();
}

}  // namespace

// Exits with 2 on wrong arguments, 1 on any table or file error, 0 once the output is in place.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_interface_texts TABLE.tsv OUTPUT.cpp\n";
    return 2;
  }
  try {
    // Read in binary so a CR before each line end stays visible to ReadTable, which drops it.
    std::ifstream in(argv[1], std::ios::binary);
    // Printed after the table path in the catch below, as "TABLE.tsv: cannot be opened".
    if (!in) throw ETableError("cannot be opened");
    const std::string source = EmitSource(ReadTable(in));
    // Written beside and renamed over, so a failed run leaves no half file for the build.
    const std::string partial = std::string(argv[2]) + ".partial";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out << source;
      // A failed write is found here, before the rename could put an incomplete file in place.
      if (!out.flush()) throw ETableError(std::string("cannot write ") + partial);
    }
    // std::filesystem replaces an existing file on Windows too, where std::rename refuses.
    std::error_code renamed;
    std::filesystem::rename(partial, argv[2], renamed);
    if (renamed) {
      throw ETableError(std::string("cannot rename ") + partial + " to " + argv[2]);
    }
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
