#include "archive/inflater.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

namespace kvr {

TInflater::TInflater() : FState(std::make_unique<inflate_state>()) { Begin(0); }

TInflater::~TInflater() = default;

void TInflater::Begin(uint64_t declaredSize) {
  isal_inflate_init(FState.get());
  FState->crc_flag = 0;  // raw deflate: the zip entry's CRC-32 is the caller's
  FDeclaredSize = declaredSize;
  FSize = 0;
}

bool TInflater::isEnded() const { return FState->block_state == ISAL_BLOCK_FINISH; }

std::string_view TInflater::Inflate(std::string_view& input, char* out, size_t room) {
  inflate_state& state = *FState;
  while (!isEnded()) {
    const size_t given = std::min<size_t>(input.size(), std::numeric_limits<uint32_t>::max());
    // One byte of room past the declared size shows data that run past it.
    const uint64_t left = FDeclaredSize - std::min(FDeclaredSize, FSize) + 1;
    state.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input.data()));
    state.avail_in = static_cast<uint32_t>(given);
    state.next_out = reinterpret_cast<uint8_t*>(out);
    state.avail_out = static_cast<uint32_t>(std::min<uint64_t>({room, left, 1u << 30}));
    const int result = isal_inflate(&state);
    const size_t taken = given - state.avail_in;
    input.remove_prefix(taken);
    if (result < 0)
      throw EInflateError(
          "its deflate data are damaged (ISA-L error " + std::to_string(result) + ")", false);
    const size_t made = static_cast<size_t>(state.next_out - reinterpret_cast<uint8_t*>(out));
    FSize += made;
    if (FSize > FDeclaredSize)
      throw EInflateError("its data inflate to more than its declared size of " +
                              std::to_string(FDeclaredSize) + " bytes",
                          true);
    if (made > 0) return std::string_view(out, made);
    if (input.empty()) return {};
    // ISA-L takes all input it cannot yet decode into a buffer of its own.
    if (taken == 0)
      throw EInflateError("its deflate data are damaged (ISA-L takes no more of them)", false);
  }
  return {};
}

}  // namespace kvr
