/*
 * Turns an entry's compressed bytes into its uncompressed bytes, one bounded piece per Pull.
 * TEntryReaders holds what all entries of one archive share: the output buffer, one inflater
 * restarted per entry, and a libzip handle opened on first use. TEntryData reads stored and
 * deflated data from the shared THashingReader and leaves other methods to libzip. It counts the
 * CRC-32 and size of every byte it returns, and all damage is raised through Damaged as
 * EEntryDamaged.
 */
#include "archive/zip_entry_data.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/deflate.h"
#include "archive/hashing_reader.h"
#include "archive/zip_format.h"
#include "archive/zip_handle.h"
#include "common/progress.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace {

// Pieces taken from the reader never exceed its buffer.
constexpr size_t ReadPiece = THashingReader::BufferSize;
constexpr size_t OutPiece = TEntryReaders::OutPiece;

}  // namespace

TEntryReaders::TEntryReaders(std::filesystem::path path)
    : FPath(std::move(path)), FOut(std::make_unique_for_overwrite<char[]>(OutPiece)) {}

TEntryReaders::~TEntryReaders() = default;

// One inflater serves every entry; Begin restarts it, so an entry's inflater holds only until the
// next deflated entry is built.
TInflater& TEntryReaders::FreshInflater(uint64_t declaredSize) {
  FInflater.Begin(declaredSize);
  return FInflater;
}

zip_t* TEntryReaders::Libzip() {
  // libzip is tried once per archive; a failure is kept, so each later entry gets the same message
  // without reopening.
  if (!FArchive && FLibzipError.empty()) {
    int error = 0;
    FArchive.reset(zip_open(Utf8Of(FPath).c_str(), ZIP_RDONLY, &error));
    if (!FArchive) FLibzipError = "libzip cannot open the archive: " + ZipErrorText(error);
  }
  if (!FArchive)
    throw EEntryDamaged("its compression method is read with libzip, but " + FLibzipError);
  return FArchive.get();
}

TEntryData::TEntryData(THashingReader& file, TEntryReaders& readers, uint64_t index,
                       const zipformat::TDirectoryRecord& entry)
    : FFile(file),
      FReaders(readers),
      FIndex(index),
      FEntry(entry),
      FCompressedLeft(entry.compressedSize) {
  // Raised from the constructor, before any data are read.
  if (entry.method == zipformat::MethodStored && entry.compressedSize != entry.size)
    Damaged("it is stored, but its compressed size " + std::to_string(entry.compressedSize) +
            " differs from its size " + std::to_string(entry.size));
  // Only deflated entries get the inflater; PullDeflated relies on it.
  if (entry.method == zipformat::MethodDeflate) FInflater = &readers.FreshInflater(entry.size);
}

TEntryData::~TEntryData() = default;

void TEntryData::Damaged(const std::string& problem) const { throw EEntryDamaged(problem); }

std::string_view TEntryData::Counted(std::string_view bytes) {
  FCrc = Crc32(bytes, FCrc);
  FSize += bytes.size();
  return bytes;
}

std::string_view TEntryData::Pull() {
  // Once the data have ended, every further Pull returns empty.
  if (FEnded) return {};
  switch (FEntry.method) {
    case zipformat::MethodStored:
      return PullStored();
    case zipformat::MethodDeflate:
      return PullDeflated();
    default:
      return PullOther();
  }
}

std::string_view TEntryData::PullStored() {
  if (FCompressedLeft == 0) {
    FEnded = true;
    return {};
  }
  const std::string_view piece =
      FFile.Take(static_cast<size_t>(std::min<uint64_t>(FCompressedLeft, ReadPiece)));
  FCompressedLeft -= piece.size();
  return Counted(piece);
}

std::string_view TEntryData::PullDeflated() {
  for (;;) {
    if (FInflater->isEnded()) {
      FEnded = true;
      return {};
    }
    // New input is taken only after the previous piece is used up, and never beyond the entry's
    // compressed size.
    if (FIn.empty() && FCompressedLeft > 0) {
      FIn = FFile.Take(static_cast<size_t>(std::min<uint64_t>(FCompressedLeft, ReadPiece)));
      FCompressedLeft -= FIn.size();
    }
    std::string_view made;
    try {
      // Inflate may consume input without producing output, which is why the loop goes round
      // again.
      made = FInflater->Inflate(FIn, FReaders.out(), OutPiece);
    } catch (const EInflateError& e) {
      Damaged(e.what());
    }
    if (!made.empty()) return Counted(made);
    // All compressed bytes are used and the stream has not ended, so the data are cut short.
    if (!FInflater->isEnded() && FIn.empty() && FCompressedLeft == 0)
      Damaged("its deflate data end before the stream does");
  }
}

std::string_view TEntryData::PullOther() {
  if (!FOtherFile) {
    // Asks libzip whether it can decompress this method before the archive is opened.
    if (!zip_compression_method_supported(static_cast<zip_int32_t>(FEntry.method), 0))
      Damaged("its compression method " + std::to_string(FEntry.method) + " cannot be read here");
    zip_t* archive = FReaders.Libzip();
    zip_stat_t stat;
    // libzip's record at the same index must carry the same raw name, so that its data are this
    // entry's.
    if (zip_stat_index(archive, FIndex, ZIP_FL_ENC_RAW, &stat) != 0 || FEntry.name != stat.name)
      Damaged("libzip does not find it in the central directory");
    FOtherFile.reset(zip_fopen_index(archive, FIndex, 0));
    if (!FOtherFile) Damaged(std::string("libzip cannot read it: ") + zip_strerror(archive));
  }
  // One byte more than the rest of the declared size, so a stream that runs over shows itself:
  // with size 100 and 100 bytes read, 1 byte is asked for, and any byte read is too many.
  const uint64_t room = FEntry.size - std::min(FEntry.size, FSize) + 1;
  const zip_int64_t got =
      zip_fread(FOtherFile.get(), FReaders.out(), std::min<uint64_t>(OutPiece, room));
  if (got < 0) Damaged(std::string("its data are damaged: ") + zip_file_strerror(FOtherFile.get()));
  if (FSize + static_cast<uint64_t>(got) > FEntry.size)
    Damaged("its data decompress to more than its declared size of " + std::to_string(FEntry.size) +
            " bytes");
  if (got == 0) {
    FEnded = true;
    // The compressed bytes pass the hash all the same.
    FFile.SkipTo(FFile.position() + FCompressedLeft);
    FCompressedLeft = 0;
    return {};
  }
  return Counted(std::string_view(FReaders.out(), static_cast<size_t>(got)));
}

}  // namespace kvr
