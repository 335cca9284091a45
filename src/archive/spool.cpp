/*
 * Collects bytes in memory until a write would pass the memory limit. At that point it moves them
 * into an unnamed temporary file and appends there from then on. CopyTo replays the bytes in order
 * from whichever place holds them. AddDeflatedSpool writes a finished deflate spool into a zip as
 * a deflated entry, taking its CRC-32 and sizes from the spool's result.
 */
#include "archive/spool.h"

#include <cerrno>
#include <cstring>

#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "common/file_io.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr size_t CopyPiece = size_t{1} << 20;

// A negative descriptor becomes an EZipError naming the folder and the errno text.
int OpenUnnamedFile(const fs::path& folder) {
  const int fd = platform::OpenUnnamedFile(Utf8Of(folder));
  if (fd < 0)
    throw EZipError("cannot create a temporary file in \"" + Utf8Of(folder) +
                    "\": " + std::strerror(errno));
  return fd;
}

}  // namespace

// An empty folder is resolved to the system's temporary directory once, here, so later spills do
// not ask again.
TSpool::TSpool(fs::path folder, size_t memoryLimit)
    : FFolder(folder.empty() ? fs::temp_directory_path() : std::move(folder)),
      FMemoryLimit(memoryLimit) {}

TSpool::~TSpool() {
  if (FFd >= 0) platform::CloseFile(FFd);
}

// FSize is reset because Write counts the moved bytes again. For example, 60 MiB held in memory
// end as FSize 60 MiB, not 120. Emptying FMemory frees that memory once the copy has been written.
void TSpool::SpillToFile() {
  FFd = OpenUnnamedFile(FFolder);
  const std::string memory = std::move(FMemory);
  FMemory = std::string();
  FSize = 0;
  Write(memory);
}

void TSpool::Write(std::string_view bytes) {
  // Bytes stay in memory only while the total fits within the limit, the limit itself included. At
  // the 64 MiB default, 63 MiB held plus a 1 MiB write still fits, but one more byte after that
  // spills everything.
  if (FFd < 0 && FMemory.size() + bytes.size() <= FMemoryLimit) {
    FMemory.append(bytes);
    FSize += bytes.size();
    return;
  }
  // Once a file exists, every later write goes to it, so all bytes stay in one place and in order.
  if (FFd < 0) SpillToFile();
  if (!WriteAll(FFd, bytes))
    throw EZipError("cannot write a temporary file in \"" + Utf8Of(FFolder) +
                    "\": " + std::strerror(errno));
  FSize += bytes.size();
}

void TSpool::CopyTo(TByteSink& sink, const std::stop_token& stop) const {
  if (FFd < 0) {
    // Pieces are CopyPiece long with a shorter last one, because substr clips at the end.
    for (size_t at = 0; at < FMemory.size(); at += CopyPiece) {
      ThrowIfStopped(stop);
      sink.Write(std::string_view(FMemory).substr(at, CopyPiece));
    }
    return;
  }
  std::string buffer(CopyPiece, '\0');
  // Reads from offset 0 up to FSize, so each call replays the same bytes.
  const int64_t got =
      ReadRange(FFd, 0, FSize, buffer, stop, [&](std::string_view piece) { sink.Write(piece); });
  // A count below FSize means the file holds fewer bytes than were counted as written.
  if (got < 0 || static_cast<uint64_t>(got) != FSize)
    throw EZipError("cannot read a temporary file in \"" + Utf8Of(FFolder) +
                    "\": " + (got < 0 ? std::strerror(errno) : "it is shorter than written"));
}

void AddDeflatedSpool(TZipWriter& zip, std::string_view name, const TDeflatedSpool& spool,
                      const TZipEntryOptions& options, const std::stop_token& stop) {
  // A spool that is not final is a segment without the stream's end, so it cannot stand as an
  // entry of its own.
  if (!spool.isFinal)
    throw EZipError("cannot add \"" + std::string(name) + "\" to \"" + zip.name() +
                    "\": its deflate stream is not finished");
  zip.AddCompressed(
      {std::string(name), zipformat::MethodDeflate, spool.result.crc32, spool.result.size,
       spool.result.compressedSize},
      [&](TByteSink& sink) { spool.data->CopyTo(sink, stop); }, options);
}

}  // namespace kvr
