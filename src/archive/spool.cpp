#include "archive/spool.h"

#include <cerrno>
#include <cstring>

#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "archive/zip_writer.h"
#include "common/progress.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

namespace fs = std::filesystem;

namespace {

constexpr size_t CopyPiece = size_t{1} << 20;

int OpenUnnamedFile(const fs::path& folder) {
  const int fd = platform::OpenUnnamedFile(Utf8Of(folder));
  if (fd < 0)
    throw EZipError("cannot create a temporary file in \"" + Utf8Of(folder) +
                    "\": " + std::strerror(errno));
  return fd;
}

}  // namespace

TSpool::TSpool(fs::path folder, size_t memoryLimit)
    : FFolder(folder.empty() ? fs::temp_directory_path() : std::move(folder)),
      FMemoryLimit(memoryLimit) {}

TSpool::~TSpool() {
  if (FFd >= 0) platform::CloseFile(FFd);
}

void TSpool::SpillToFile() {
  FFd = OpenUnnamedFile(FFolder);
  const std::string memory = std::move(FMemory);
  FMemory = std::string();
  FSize = 0;
  Write(memory);
}

void TSpool::Write(std::string_view bytes) {
  if (FFd < 0 && FMemory.size() + bytes.size() <= FMemoryLimit) {
    FMemory.append(bytes);
    FSize += bytes.size();
    return;
  }
  if (FFd < 0) SpillToFile();
  while (!bytes.empty()) {
    const ptrdiff_t written = platform::Write(FFd, bytes.data(), bytes.size());
    if (written <= 0)
      throw EZipError("cannot write a temporary file in \"" + Utf8Of(FFolder) +
                      "\": " + (written < 0 ? std::strerror(errno) : "no room"));
    bytes.remove_prefix(static_cast<size_t>(written));
    FSize += static_cast<uint64_t>(written);
  }
}

void TSpool::CopyTo(TByteSink& sink, const std::stop_token& stop) const {
  if (FFd < 0) {
    for (size_t at = 0; at < FMemory.size(); at += CopyPiece) {
      ThrowIfStopped(stop);
      sink.Write(std::string_view(FMemory).substr(at, CopyPiece));
    }
    return;
  }
  std::string buffer(CopyPiece, '\0');
  uint64_t offset = 0;
  while (offset < FSize) {
    ThrowIfStopped(stop);
    const ptrdiff_t got = platform::ReadAt(FFd, buffer.data(), buffer.size(), offset);
    if (got <= 0)
      throw EZipError("cannot read a temporary file in \"" + Utf8Of(FFolder) +
                      "\": " + (got < 0 ? std::strerror(errno) : "it is shorter than written"));
    sink.Write(std::string_view(buffer.data(), static_cast<size_t>(got)));
    offset += static_cast<uint64_t>(got);
  }
}

void AddDeflatedSpool(TZipWriter& zip, std::string_view name, const TDeflatedSpool& spool,
                      const TZipEntryOptions& options, const std::stop_token& stop) {
  if (!spool.isFinal)
    throw EZipError("cannot add \"" + std::string(name) + "\" to \"" + zip.name() +
                    "\": its deflate stream is not finished");
  zip.AddCompressed(
      {std::string(name), zipformat::MethodDeflate, spool.result.crc32, spool.result.size,
       spool.result.compressedSize},
      [&](TByteSink& sink) { spool.data->CopyTo(sink, stop); }, options);
}

}  // namespace kvr
