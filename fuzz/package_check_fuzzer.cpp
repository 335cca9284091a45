// The check of a received package on arbitrary files: it must end, within bounded memory, with
// findings for whatever is wrong, and never crash or raise.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/package_verifier.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = kvr::fuzz::ScratchFolder("package_check") + "/p.kvrmeridon";
  kvr::fuzz::WriteBytes(path, std::string(reinterpret_cast<const char*>(data), size));
  try {
    const kvr::TPackageVerdict verdict = kvr::VerifyPackage(path);
    kvr::fuzz::Check(verdict.isSound() == verdict.findings.empty(),
                     "the findings listed and the verdict disagree");
    (void)kvr::VerdictJson(verdict);
  } catch (const std::exception& e) {
    kvr::fuzz::Fail(std::string("the check raised: ") + e.what());
  }
  return 0;
}
