// The case intake on arbitrary bytes as the case file: unpacking never writes outside the
// fresh working folder, writes only plain files there, and reports a failure as the run
// expects it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "case_sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvr::fuzz::TCaseSandbox sandbox("case-intake");
  sandbox.Prepare(std::string_view(reinterpret_cast<const char*>(data), size));
  sandbox.Unpack();
  return 0;
}
