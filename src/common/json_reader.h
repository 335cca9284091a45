#pragma once

// A JSON reader for texts too large to hold: it pulls bytes as it goes and tells a handler what
// it reads, keeping no more than a bounded piece of any string or number. Made to check
// gigabytes of untrusted text in a few megabytes of memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_source.h"
#include "common/errors.h"

namespace kvr {

// The text breaks the JSON grammar (RFC 8259, UTF-8, escaped surrogates only in pairs): what
// was wrong, and at which byte.
class EJsonSyntax : public EKVRError {
 public:
  EJsonSyntax(const std::string& problem, uint64_t offset)
      : EKVRError(problem + " at byte " + std::to_string(offset)), FOffset(offset) {}
  uint64_t offset() const { return FOffset; }

 private:
  uint64_t FOffset;
};

enum class TJsonLiteral { True, False, Null };

// Hears the parts of a value in the order of the text. Strings are decoded to UTF-8; numbers
// come as written. `whole` is false when
// the reader kept only the first `keep` bytes of a long one.
class TJsonHandler {
 public:
  virtual ~TJsonHandler() = default;
  virtual void BeginObject() {}
  virtual void EndObject() {}
  virtual void BeginArray() {}
  virtual void EndArray() {}
  virtual void Key(std::string_view /*name*/, bool /*whole*/) {}
  virtual void String(std::string_view /*value*/, bool /*whole*/) {}
  virtual void Number(std::string_view /*text*/, bool /*whole*/) {}
  virtual void Literal(TJsonLiteral /*literal*/) {}
};

struct TJsonLimits {
  size_t keep = 64 * 1024;  // bytes kept of a string or number; the rest is read and checked
  size_t maxDepth = 512;    // arrays and objects nested deeper are an error
};

class TJsonReader {
 public:
  explicit TJsonReader(TByteSource& input, const TJsonLimits& limits = {});

  // Reads one value after any white space, telling `handler` of its parts. Raises EJsonSyntax
  // where the text breaks the grammar; errors of the input pass through.
  void ReadValue(TJsonHandler& handler);
  void SkipWhitespace();
  // Reads `text` exactly, else raises EJsonSyntax naming `what`.
  void ExpectText(std::string_view text, std::string_view what);
  // Skips white space and raises EJsonSyntax unless the input ends there.
  void ExpectEnd();
  // Bytes read so far: the offset of the next byte.
  uint64_t Offset() const { return FBase + static_cast<uint64_t>(FCur - FBegin); }

 private:
  int Peek();  // the next byte, or -1 at the end
  int Next();
  bool Fill();
  [[noreturn]] void Fail(const std::string& problem) const;
  [[noreturn]] void FailAtByte(std::string_view expected);

  void ReadString(std::string& out, bool& whole);
  void ReadEscape(std::string& out, bool& whole);
  unsigned ReadHex4();
  void ReadUtf8Tail(int lead, std::string& out, bool& whole);
  void ReadNumber(TJsonHandler& handler);
  void ReadLiteral(TJsonHandler& handler);
  void Keep(std::string& out, bool& whole, std::string_view bytes) const;
  void Push(char container);

  TByteSource& FInput;
  TJsonLimits FLimits;
  const char* FBegin = nullptr;  // the current piece
  const char* FCur = nullptr;
  const char* FEnd = nullptr;
  uint64_t FBase = 0;  // offset of the current piece
  bool FEnded = false;
  std::vector<char> FStack;  // '{' or '[' per open container
  std::string FText;         // the kept part of the current string or number
};

}  // namespace kvr
