// The case intake on arbitrary bytes as the case file: unpacking never writes outside the
// fresh working folder, writes only plain files there, and reports a failure as the run
// expects it.
//
// An input that does not start like a zip archive ("PK") describes one instead, entry by
// entry (name, bytes, method, system and attributes), and is written with libzip: so the
// fuzzer reaches every name and mode without first having to find the zip format.

#include <fuzzer/FuzzedDataProvider.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "case_sandbox.h"
#include "fuzz_support.h"

namespace {

struct TEntry {
  std::string name;
  std::string bytes;
  bool store = false;
  bool setAttributes = false;
  uint8_t system = ZIP_OPSYS_UNIX;
  uint32_t attributes = 0;
};

std::vector<TEntry> DescribedEntries(FuzzedDataProvider& input) {
  static constexpr uint8_t Systems[] = {ZIP_OPSYS_UNIX, ZIP_OPSYS_DOS, ZIP_OPSYS_WINDOWS_NTFS,
                                        ZIP_OPSYS_MACINTOSH};
  std::vector<TEntry> entries(input.ConsumeIntegralInRange<size_t>(0, 6));
  for (TEntry& entry : entries) {
    entry.name = input.ConsumeRandomLengthString(80);
    entry.bytes = input.ConsumeRandomLengthString(200);
    entry.store = input.ConsumeBool();
    entry.setAttributes = input.ConsumeBool();
    entry.system = input.PickValueInArray(Systems);
    entry.attributes = input.ConsumeIntegral<uint32_t>();
  }
  return entries;
}

// The described archive's bytes; entries libzip refuses (a repeated name) are left out.
std::string DescribedCase(const std::vector<TEntry>& entries) {
  const std::string path = kvr::fuzz::ScratchFolder("case-intake-zip") + "/described.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) kvr::fuzz::Fail("cannot create the zip " + path);
  size_t added = 0;
  for (const TEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    ++added;
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive, at, entry.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    if (entry.setAttributes)
      zip_file_set_external_attributes(archive, at, 0, entry.system, entry.attributes);
  }
  if (added == 0) {  // libzip writes no file for an empty archive
    zip_discard(archive);
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return {};
  }
  return kvr::fuzz::ReadBytes(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kvr::fuzz::TCaseSandbox sandbox("case-intake");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.substr(0, 2) == "PK") {
    sandbox.Prepare(bytes);
  } else {
    FuzzedDataProvider input(data, size);
    const std::vector<TEntry> entries = DescribedEntries(input);
    sandbox.Prepare(DescribedCase(entries));
  }
  sandbox.Unpack();
  return 0;
}
