// The streaming JSON reader against nlohmann::json on arbitrary bytes: it must take exactly the
// texts nlohmann takes, in pieces of any size, and report the same values in the same order.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "fuzz_support.h"

namespace {

using kvr::fuzz::Fail;

// What a reader reports, as one text: strings and names in full, numbers only as "n" (nlohmann
// hands them over as values, not as text).
class TTrace : public kvr::TJsonHandler {
 public:
  void BeginObject() override { FText += "{"; }
  void EndObject() override { FText += "}"; }
  void BeginArray() override { FText += "["; }
  void EndArray() override { FText += "]"; }
  void Key(std::string_view name, bool) override { Add('k', name); }
  void String(std::string_view value, bool) override { Add('s', value); }
  void Number(std::string_view, bool) override { FText += "n"; }
  void Literal(kvr::TJsonLiteral literal) override {
    FText += literal == kvr::TJsonLiteral::True    ? "t"
             : literal == kvr::TJsonLiteral::False ? "f"
                                                   : "0";
  }
  void Add(char tag, std::string_view text) {
    FText += tag;
    FText += std::to_string(text.size()) + ":";
    FText += text;
  }
  std::string FText;
};

class TNlohmannTrace : public nlohmann::json::json_sax_t {
 public:
  bool null() override { return Append("0"); }
  bool boolean(bool value) override { return Append(value ? "t" : "f"); }
  bool number_integer(number_integer_t) override { return Append("n"); }
  bool number_unsigned(number_unsigned_t) override { return Append("n"); }
  bool number_float(number_float_t, const string_t&) override { return Append("n"); }
  bool string(string_t& value) override {
    trace.Add('s', value);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Append("{"); }
  bool key(string_t& value) override {
    trace.Add('k', value);
    return true;
  }
  bool end_object() override { return Append("}"); }
  bool start_array(std::size_t) override { return Append("["); }
  bool end_array() override { return Append("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }
  TTrace trace;
  std::string error;

 private:
  bool Append(const char* text) {
    trace.FText += text;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces; the rest is the text.
  const size_t piece = 1 + data[0] % 16;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // nlohmann skips a byte-order mark at the start, which JSON has not, and reads a NUL byte as
  // the end of the text, which the reader refuses as a byte after the value or in a string.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return 0;
  text = text.substr(0, text.find('\0'));
  TNlohmannTrace expected;
  const bool isJson = nlohmann::json::sax_parse(text, &expected);
  // nlohmann refuses numbers past the range of a double, which the grammar allows.
  if (expected.error.find("number overflow") != std::string::npos) return 0;
  kvr::TTextSource input(text, piece);
  TTrace trace;
  bool taken = true;
  try {
    kvr::TJsonLimits limits;
    limits.maxDepth = size + 1;
    kvr::TJsonReader reader(input, limits);
    reader.ReadValue(trace);
    reader.ExpectEnd();
  } catch (const kvr::EJsonSyntax& e) {
    taken = false;
    if (e.offset() > text.size())
      Fail("an error past the end of the text: " + std::string(e.what()));
  }
  if (taken != isJson)
    Fail(isJson ? "refused a text nlohmann takes" : "took a text nlohmann refuses");
  if (taken && trace.FText != expected.trace.FText)
    Fail("reported other values than nlohmann: " + trace.FText + " / " + expected.trace.FText);
  return 0;
}
