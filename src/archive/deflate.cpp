/*
 * Computes zip CRC-32s through ISA-L, joins two CRC-32s without rereading their data, and deflates
 * pieces of one raw deflate stream with a reusable ISA-L state. ISA-L takes 32-bit lengths, so any
 * longer input is fed in MaxCall pieces. Each Deflate call starts a fresh stream. It continues the
 * text before it only through the dictionary it is given, and it ends a non-final piece with a
 * sync flush, so pieces made separately join into one stream. TDeflaters builds one deflater per
 * level on first use, for one thread at a time.
 */
#include "archive/deflate.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <array>

#include "archive/zip_error.h"

namespace kvr {

namespace {

// ISA-L takes 32-bit lengths; longer inputs go in pieces of this size.
constexpr size_t MaxCall = size_t{1} << 30;

// Refused before any buffer is sized or the level is used as an index into TDeflaters' array.
void CheckLevel(int level) {
  if (level < ISAL_DEF_MIN_LEVEL || level > ISAL_DEF_MAX_LEVEL)
    throw EZipError("deflate level " + std::to_string(level) + " is not one of 0 to 3");
}

// Each level wants its own ISA-L scratch size; level 0 and anything else take the level-0 default.
size_t LevelBufferSize(int level) {
  switch (level) {
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
    default:
      return ISAL_DEF_LVL0_DEFAULT;
  }
}

}  // namespace

// Empty bytes return `crc` unchanged; each call continues from the previous CRC, so MaxCall pieces
// give the same result as one call.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  while (!bytes.empty()) {
    const size_t size = std::min(bytes.size(), MaxCall);
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), size);
    bytes.remove_prefix(size);
  }
  return crc;
}

namespace {

// Arithmetic on polynomials over GF(2) modulo the CRC-32 polynomial, bits reflected as the CRC
// holds them (zlib's way of combining CRCs). zlib's own crc32_combine64 takes a 64-bit length
// only where its offsets are 64 bits wide, which they are not in the Windows build.
constexpr uint32_t Crc32Polynomial = 0xEDB88320;

// Reflected form: bit 31 stands for x^0. Walks a's terms from x^0 upward, adding b for each set
// one and multiplying b by x (shift right, reducing when a term drops off). `a` must not be zero:
// the loop ends only at its last set bit.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t m = 1u << 31;
  uint32_t product = 0;
  for (;;) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    b = (b & 1) ? (b >> 1) ^ Crc32Polynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo P for k = 0..31.
const std::array<uint32_t, 32>& PowersOfX() {
  // Built once on first use; each entry squares the one before, so entry 0 is x (bit 30) and entry
  // 1 is x^2.
  static const std::array<uint32_t, 32> powers = [] {
    std::array<uint32_t, 32> table{};
    uint32_t p = 1u << 30;  // x^1
    for (uint32_t& power : table) {
      power = p;
      p = MultiplyModP(p, p);
    }
    return table;
  }();
  return powers;
}

// x^(n * 2^k) modulo P.
uint32_t PowerOfXModP(uint64_t n, unsigned k) {
  // Square-and-multiply over n's bits, each set bit j taking table entry j+k. Example n=5 (binary
  // 101), k=3: x^8 times x^32 gives x^40 = x^(5*8).
  uint32_t p = 1u << 31;  // x^0
  while (n) {
    if (n & 1) p = MultiplyModP(PowersOfX()[k & 31], p);
    n >>= 1;
    ++k;
  }
  return p;
}

}  // namespace

// Appending secondSize bytes multiplies the first text's CRC by x^(8*secondSize), hence k=3. The
// second CRC is then added by XOR.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondSize) {
  return MultiplyModP(PowerOfXModP(secondSize, 3), first) ^ second;
}

TDeflater::TDeflater(int level) : FLevel(level), FStream(std::make_unique<isal_zstream>()) {
  CheckLevel(level);
  FLevelBuffer.resize(LevelBufferSize(level));
}

TDeflater::~TDeflater() = default;

void TDeflater::Deflate(std::string_view input, std::string_view dictionary, bool isFinal,
                        std::string& out) {
  isal_zstream& s = *FStream;
  // Resets the state, so nothing carries over from the previous piece except what the dictionary
  // supplies.
  isal_deflate_init(&s);
  s.level = static_cast<uint32_t>(FLevel);
  s.level_buf = FLevelBuffer.empty() ? nullptr : FLevelBuffer.data();
  s.level_buf_size = static_cast<uint32_t>(FLevelBuffer.size());
  s.gzip_flag = IGZIP_DEFLATE;
  // Only the last 32 KiB can be referenced; a 100 KiB dictionary keeps just its tail.
  if (dictionary.size() > DeflateWindow)
    dictionary = dictionary.substr(dictionary.size() - DeflateWindow);
  if (!dictionary.empty() &&
      isal_deflate_set_dict(&s, reinterpret_cast<uint8_t*>(const_cast<char*>(dictionary.data())),
                            static_cast<uint32_t>(dictionary.size())) != COMP_OK)
    throw EZipError("deflate: the dictionary was refused");

  // `used` counts filled bytes of `out`, starting after what the caller already had. `out` is
  // grown ahead and cut back to `used` at the end.
  size_t used = out.size();
  // A do-while, so empty input still runs once and writes the stream end or the flush.
  do {
    const size_t piece = std::min(input.size(), MaxCall);
    const bool isLastPiece = piece == input.size();
    s.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uint32_t>(piece);
    // Only the last piece of this input ends the stream or sync-flushes; earlier MaxCall pieces
    // continue with NO_FLUSH.
    s.end_of_stream = isLastPiece && isFinal ? 1 : 0;
    s.flush = isLastPiece && !isFinal ? SYNC_FLUSH : NO_FLUSH;
    for (;;) {
      // Room for the worst case (stored blocks) of what is left, plus block headers.
      const size_t room = s.avail_in + s.avail_in / 16 + 64 * 1024;
      if (out.size() - used < room) out.resize(used + room);
      s.next_out = reinterpret_cast<uint8_t*>(out.data() + used);
      s.avail_out = static_cast<uint32_t>(std::min(out.size() - used, MaxCall));
      const uint32_t before = s.avail_out;
      const int rc = isal_deflate(&s);
      if (rc != COMP_OK) throw EZipError("deflate failed (ISA-L error " + std::to_string(rc) + ")");
      used += before - s.avail_out;
      // Input left over means the output room ran out; grow it and go on.
      if (s.avail_in > 0) continue;
      // A final piece is done at ISA-L's end state. A flushed piece is done once the state is back
      // at a new block header, the flush written out. A NO_FLUSH piece is done once its input is
      // used up.
      if (s.end_of_stream ? s.internal_state.state == ZSTATE_END
                          : (s.flush == NO_FLUSH || s.internal_state.state == ZSTATE_NEW_HDR))
        break;
    }
    input.remove_prefix(piece);
  } while (!input.empty());
  out.resize(used);
}

void CheckDeflateLevel(int level) { CheckLevel(level); }

TDeflaters::TDeflaters() = default;
TDeflaters::~TDeflaters() = default;

TDeflater& TDeflaters::Get(int level) {
  static_assert(std::tuple_size_v<decltype(FByLevel)> == ISAL_DEF_MAX_LEVEL + 1);
  CheckLevel(level);
  auto& deflater = FByLevel[static_cast<size_t>(level)];
  if (!deflater) deflater = std::make_unique<TDeflater>(level);
  return *deflater;
}

}  // namespace kvr
