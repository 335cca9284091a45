/*
 * A streaming JSON parser that pulls the text piece by piece from a TByteSource and reports each
 * part to a TJsonHandler as soon as it is read. Peek, Next and Fill walk the current piece through
 * FBegin, FCur and FEnd, while FBase keeps the offset of that piece so every EJsonSyntax carries a
 * byte position. ReadValue tracks nesting with an explicit stack of open containers instead of
 * recursion, so depth is bounded by maxDepth. Strings and numbers gather into FText through Keep,
 * which caps what is stored at the keep limit while every byte is still validated.
 */
#include "common/json_reader.h"

#include <array>

#include "common/unicode.h"

namespace kvr {

namespace {

// Bytes that stand for themselves inside a string: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> PlainStringBytes = [] {
  std::array<bool, 256> plain{};
  // Bytes from 0x80 up stay false so they go through the UTF-8 check, and control bytes stay false
  // so they are rejected.
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool IsWhitespace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// Describes a byte for error messages: -1 gives the end of the text, printable ASCII is quoted,
// anything else is shown in hex, so 0x0A gives "byte 0x0A".
std::string Shown(int c) {
  if (c < 0) return "the end of the text";
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static const char* const Hex = "0123456789ABCDEF";
  return std::string("byte 0x") + Hex[c >> 4] + Hex[c & 0xF];
}

// The range of the first continuation byte after a UTF-8 lead byte, and how many follow in
// all; 0 for a byte that cannot lead (RFC 3629: no overlong forms, surrogates or values past
// U+10FFFF).
struct TUtf8Lead {
  int count;
  int low, high;
};
// The order matters: 0xE0 and 0xED are tested before the 0xE1..0xEF range. For example, 0xE0 needs
// a second byte of at least 0xA0, which rejects overlong forms below U+0800, and 0xED allows at
// most 0x9F, which excludes the surrogates.
TUtf8Lead Utf8Lead(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

TJsonReader::TJsonReader(TByteSource& input, const TJsonLimits& limits)
    : FInput(input), FLimits(limits) {}

// An empty piece marks the end of the input. FBase grows by the length of the old piece before it
// is replaced, so Offset stays continuous across pieces.
bool TJsonReader::Fill() {
  while (!FEnded && FCur == FEnd) {
    FBase += static_cast<uint64_t>(FEnd - FBegin);
    const std::string_view piece = FInput.Pull();
    FBegin = FCur = piece.data();
    FEnd = piece.data() + piece.size();
    if (piece.empty()) FEnded = true;
  }
  return FCur != FEnd;
}

// The byte is read as unsigned, so bytes from 0x80 up become 128..255 and -1 can only mean the
// end.
int TJsonReader::Peek() {
  if (FCur == FEnd && !Fill()) return -1;
  return static_cast<unsigned char>(*FCur);
}

int TJsonReader::Next() {
  const int c = Peek();
  if (c >= 0) ++FCur;
  return c;
}

// Uses the current offset; callers step FCur back first when the offending byte has already been
// consumed.
void TJsonReader::Fail(const std::string& problem) const { throw EJsonSyntax(problem, Offset()); }

void TJsonReader::FailAtByte(std::string_view expected) {
  Fail("expected " + std::string(expected) + ", found " + Shown(Peek()));
}

// Only space, tab, LF and CR count as white space here. The inner loop runs within a piece, and
// Fill is called only when that piece is used up.
void TJsonReader::SkipWhitespace() {
  for (;;) {
    while (FCur != FEnd && IsWhitespace(static_cast<unsigned char>(*FCur))) ++FCur;
    if (FCur != FEnd || !Fill()) return;
  }
}

void TJsonReader::ExpectText(std::string_view text, std::string_view what) {
  // The error names the start of the word: "nul" at the end of the text is reported at the offset
  // of 'n'.
  const uint64_t start = Offset();
  for (const char c : text) {
    if (Peek() != static_cast<unsigned char>(c))
      throw EJsonSyntax("expected " + std::string(what), start);
    ++FCur;
  }
}

void TJsonReader::ExpectEnd() {
  SkipWhitespace();
  if (Peek() >= 0) FailAtByte("the end of the text after the value");
}

// room is the keep limit minus what is already stored, floored at zero. For example, with keep 4
// and out "abc", appending "de" stores only "d" and clears whole.
void TJsonReader::Keep(std::string& out, bool& whole, std::string_view bytes) const {
  const size_t room = FLimits.keep - std::min(FLimits.keep, out.size());
  if (bytes.size() > room) whole = false;
  out.append(bytes.substr(0, room));
}

// The depth check comes before the push: with maxDepth 512, the 513th open bracket fails.
void TJsonReader::Push(char container) {
  if (FStack.size() >= FLimits.maxDepth)
    Fail("arrays and objects nested deeper than " + std::to_string(FLimits.maxDepth) + " levels");
  FStack.push_back(container);
}

void TJsonReader::ReadValue(TJsonHandler& handler) {
  // One call reads exactly one value: it returns once the stack is back to its depth at entry.
  const size_t base = FStack.size();
  bool whole = true;
  for (;;) {
    // A value.
    SkipWhitespace();
    // Set when a container was entered and its first element, or its first pair's value, follows.
    bool opened = false;
    switch (Peek()) {
      case '{':
        Push('{');
        ++FCur;
        handler.BeginObject();
        SkipWhitespace();
        if (Peek() == '}') {
          ++FCur;
          // An empty container closes at once and then goes through the closing loop like a
          // scalar.
          FStack.pop_back();
          handler.EndObject();
          break;
        }
        if (Peek() != '"') FailAtByte("a name in quotes or '}'");
        ReadString(FText, whole);
        handler.Key(FText, whole);
        SkipWhitespace();
        if (Peek() != ':') FailAtByte("':' after the name");
        ++FCur;
        opened = true;
        break;
      case '[':
        Push('[');
        ++FCur;
        handler.BeginArray();
        SkipWhitespace();
        if (Peek() == ']') {
          ++FCur;
          FStack.pop_back();
          handler.EndArray();
          break;
        }
        opened = true;
        break;
      case '"':
        ReadString(FText, whole);
        handler.String(FText, whole);
        break;
      case 't':
      case 'f':
      case 'n':
        ReadLiteral(handler);
        break;
      default:
        // Anything else must start a number; at the end of the text the message says "the end of
        // the text".
        if (Peek() != '-' && !IsDigit(Peek())) FailAtByte("a value");
        ReadNumber(handler);
    }
    if (opened) continue;
    // After a value: close what ends here, up to the next element or pair.
    for (;;) {
      if (FStack.size() == base) return;
      SkipWhitespace();
      const char container = FStack.back();
      // At the end of the text Next gives -1, which matches neither ',' nor a closer, so it falls
      // through to the error.
      const int c = Next();
      if (c == ',') {
        if (container == '{') {
          SkipWhitespace();
          if (Peek() != '"') FailAtByte("a name in quotes");
          ReadString(FText, whole);
          handler.Key(FText, whole);
          SkipWhitespace();
          if (Peek() != ':') FailAtByte("':' after the name");
          ++FCur;
        }
        // After a comma the outer loop reads the next value, so a trailing comma, as in "[1,]",
        // fails with "a value".
        break;
      }
      // Closing a container ends a value of the enclosing one, so the loop goes on. For "[[1]]",
      // after 1 the first ']' closes the inner array and the second closes the outer one.
      if (c == (container == '{' ? '}' : ']')) {
        FStack.pop_back();
        if (container == '{')
          handler.EndObject();
        else
          handler.EndArray();
        continue;
      }
      if (c >= 0) --FCur;
      FailAtByte(container == '{' ? "',' or '}'" : "',' or ']'");
    }
  }
}

void TJsonReader::ReadString(std::string& out, bool& whole) {
  out.clear();
  whole = true;
  ++FCur;  // the opening quote
  for (;;) {
    const char* run = FCur;
    while (FCur != FEnd && PlainStringBytes[static_cast<unsigned char>(*FCur)]) ++FCur;
    // The run is stored before Peek, because Peek may pull a new piece in place of the one run
    // points into.
    if (FCur != run) Keep(out, whole, std::string_view(run, static_cast<size_t>(FCur - run)));
    const int c = Peek();
    if (c < 0) Fail("the text ends inside a string");
    // The piece ended inside a plain run and Peek fetched the next one, so the fast scan resumes.
    if (PlainStringBytes[static_cast<size_t>(c)]) continue;  // a new piece
    ++FCur;
    if (c == '"') return;
    if (c == '\\') {
      ReadEscape(out, whole);
    } else if (c < 0x20) {
      // Stepping back makes the error offset name the control character itself.
      --FCur;
      Fail("a control character (" + Shown(c) + ") inside a string");
    } else {
      ReadUtf8Tail(c, out, whole);
    }
  }
}

unsigned TJsonReader::ReadHex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = Peek();
    int digit = -1;
    if (IsDigit(c)) digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) FailAtByte("a hexadecimal digit of a \\u escape");
    ++FCur;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return value;
}

void TJsonReader::ReadEscape(std::string& out, bool& whole) {
  const int c = Next();
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = static_cast<char>(c);
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      if (c >= 0) --FCur;
      FailAtByte("an escape (\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u)");
  }
  if (plain != 0) {
    Keep(out, whole, std::string_view(&plain, 1));
    return;
  }
  char32_t code = ReadHex4();
  // UTF-16 in escapes: a high surrogate only with a low one just after it.
  if (code >= 0xDC00 && code <= 0xDFFF) Fail("an escaped low surrogate without a high one");
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (Peek() != '\\') FailAtByte("the escaped low surrogate after a high one");
    ++FCur;
    if (Peek() != 'u') FailAtByte("the escaped low surrogate after a high one");
    ++FCur;
    const char32_t low = ReadHex4();
    if (low < 0xDC00 || low > 0xDFFF) Fail("an escaped high surrogate without a low one");
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  std::string utf8;
  AppendUtf8(utf8, code);
  Keep(out, whole, utf8);
}

void TJsonReader::ReadUtf8Tail(int lead, std::string& out, bool& whole) {
  const TUtf8Lead form = Utf8Lead(lead);
  if (form.count == 0) {
    // Stepping back points the error at the lead byte, which the caller has already consumed.
    --FCur;
    Fail("malformed UTF-8 (" + Shown(lead) + ") inside a string");
  }
  char bytes[4] = {static_cast<char>(lead)};
  for (int i = 1; i <= form.count; ++i) {
    const int c = Peek();
    // Only the first continuation byte has a narrowed range; the bytes after it take 0x80..0xBF.
    const int low = i == 1 ? form.low : 0x80;
    const int high = i == 1 ? form.high : 0xBF;
    if (c < low || c > high) Fail("malformed UTF-8 (" + Shown(c) + ") inside a string");
    ++FCur;
    bytes[i] = static_cast<char>(c);
  }
  Keep(out, whole, std::string_view(bytes, static_cast<size_t>(form.count) + 1));
}

// The grammar is checked while the text is kept as written. For "01", only "0" is read as the
// number, and the '1' after it then fails in the caller. A lone "-" or "1." fails for want of a
// digit.
void TJsonReader::ReadNumber(TJsonHandler& handler) {
  FText.clear();
  bool whole = true;
  const auto take = [&] {
    const char c = static_cast<char>(Next());
    Keep(FText, whole, std::string_view(&c, 1));
  };
  const auto digits = [&](std::string_view where) {
    if (!IsDigit(Peek())) FailAtByte("a digit " + std::string(where));
    while (IsDigit(Peek())) take();
  };
  if (Peek() == '-') take();
  if (Peek() == '0')
    take();
  else
    digits("of a number");
  if (Peek() == '.') {
    take();
    digits("after the decimal point");
  }
  if (Peek() == 'e' || Peek() == 'E') {
    take();
    if (Peek() == '+' || Peek() == '-') take();
    digits("of an exponent");
  }
  handler.Number(FText, whole);
}

// ReadValue calls this only for 't', 'f' or 'n', so the default case is null. A following byte, as
// in "trueX", is left for the caller to reject.
void TJsonReader::ReadLiteral(TJsonHandler& handler) {
  switch (Peek()) {
    case 't':
      ExpectText("true", "true");
      handler.Literal(TJsonLiteral::True);
      return;
    case 'f':
      ExpectText("false", "false");
      handler.Literal(TJsonLiteral::False);
      return;
    default:
      ExpectText("null", "null");
      handler.Literal(TJsonLiteral::Null);
  }
}

}  // namespace kvr
