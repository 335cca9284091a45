/*
 * Writes a zip archive front to back through a hashing output, keeping a TZipEntryInfo per entry
 * in FEntries and its name in FNames, from which Finish writes the central directory. AddFolder
 * and AddBytes write whole entries. AddCompressed copies ready compressed data through TEntrySink
 * and checks the byte count. BeginEntry and EndEntry stream an entry whose header is patched once
 * its CRC-32 and sizes are known. FState orders the calls: adds, BeginEntry and Finish need Idle,
 * and a failing write step leaves Failed with the first error.
 */
#include "archive/zip_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/hashed_output.h"
#include "archive/zip_error.h"
#include "archive/zip_format.h"
#include "common/unicode.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace kvr {

using namespace zipformat;

namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Why `name` cannot name an entry; empty when it can. Names come from collected data, so
// anything that could reach outside the extraction folder is refused.
std::string NameProblem(std::string_view name, bool isFolder) {
  if (name.empty()) return "the name is empty";
  if (name.size() > Max16) return "the name is longer than 65535 bytes";
  // Folder-ness must match the trailing slash both ways: "docs/" as a folder and "a.txt" as a file
  // pass, while "docs" as a folder or "a/" as a file are refused.
  if (isFolder != (name.back() == '/'))
    return isFolder ? "a folder name must end with \"/\"" : "a file name must not end with \"/\"";
  if (name.front() == '/') return "the name is an absolute path";
  if (name.find('\0') != std::string_view::npos) return "the name holds a NUL character";
  if (name.find('\\') != std::string_view::npos) return "the name holds a backslash";
  if (name.size() >= 2 && name[1] == ':') return "the name starts with a drive letter";
  if (!IsValidUtf8(name)) return "the name is not valid UTF-8";
  // A folder's trailing slash is dropped first, so "docs/sub/" is split as "docs/sub" and that
  // final slash does not read as an empty component.
  std::string_view rest = isFolder ? name.substr(0, name.size() - 1) : name;
  // Walks the components between slashes: "a//b" stops at the empty second part, "a/../b" at "..",
  // and "a/b" returns empty once the last part, found by npos, passes.
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty()) return "the name holds an empty path component";
    if (part == "." || part == "..") return "the name holds a \".\" or \"..\" component";
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash + 1);
  }
}

// A name as it may appear in a message: control characters (a NUL would end the message)
// shown as \xHH.
std::string Shown(std::string_view name) {
  // Each byte below 0x20 becomes four characters, so "a", tab, "b" is shown as a\x09b; every other
  // byte, UTF-8 sequences included, passes unchanged.
  std::string shown;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20) {
      shown += c;
      continue;
    }
    static const char Hex[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += Hex[static_cast<unsigned char>(c) >> 4];
    shown += Hex[c & 15];
  }
  return shown;
}

// Fails if the path exists or is a symbolic link; the message carries the errno text of the failed
// open.
int CreateExclusive(const std::filesystem::path& path) {
  const int fd = platform::OpenFile(Utf8Of(path),
                                    platform::OpenReadWrite | platform::OpenCreate |
                                        platform::OpenExclusive | platform::OpenNoFollow,
                                    0666);
  if (fd < 0) throw EZipError("cannot create \"" + Utf8Of(path) + "\": " + std::strerror(errno));
  return fd;
}

}  // namespace

// The open entry's data go through here, counted.
class TZipWriter::TEntrySink : public TByteSink {
 public:
  explicit TEntrySink(TZipWriter& writer) : FWriter(writer) {}
  void Write(std::string_view bytes) override {
    // Idle gets its own message; Finished and Failed are turned into errors by CheckIdle, so data
    // reach the file only while an entry is open.
    if (FWriter.FState == TState::Idle)
      throw EZipError("cannot write \"" + FWriter.FName + "\": no entry is open");
    if (FWriter.FState != TState::InEntry) FWriter.CheckIdle("write entry data");
    FWriter.Guarded([&] { FWriter.FOutput->Write(bytes); });
    // Counts only bytes the output accepted, since a throwing write leaves through Guarded first;
    // AddCompressed compares this count with the promised size and EndEntry takes it as the
    // compressed size.
    FCount += bytes.size();
    // A streamed entry is written by other threads, which report nothing.
    if (!FWriter.FIsStreaming) FWriter.ReportProgress();
  }
  uint64_t FCount = 0;

 private:
  TZipWriter& FWriter;
};

TZipWriter::TZipWriter(const std::filesystem::path& path, TZipWriterOptions options)
    : TZipWriter(CreateExclusive(path), Utf8Of(path), std::move(options)) {}

// FName is declared before FOutput, so it is already set when THashedOutput receives it;
// FStartTime is the time every entry without its own mtime gets.
TZipWriter::TZipWriter(int fd, std::string name, TZipWriterOptions options)
    : FName(std::move(name)),
      FOptions(std::move(options)),
      FOutput(std::make_unique<THashedOutput>(fd, FName)),
      FEntrySink(std::make_unique<TEntrySink>(*this)),
      FStartTime(std::time(nullptr)) {}

TZipWriter::~TZipWriter() = default;

void TZipWriter::ReportProgress() {
  if (!FOptions.onProgress) return;
  const uint64_t written = BytesWritten();
  if (written == FReported) return;
  FReported = written;
  FOptions.onProgress(written);
}

template <typename F>
void TZipWriter::Guarded(F&& step) {
  // Only exceptions derived from std::exception mark the writer; a failure while already Failed
  // keeps the first message in FFailure, and the original exception is rethrown unchanged.
  try {
    step();
  } catch (const std::exception& error) {
    if (FState != TState::Failed) FFailure = error.what();
    FState = TState::Failed;
    throw;
  }
}

void TZipWriter::CheckIdle(const char* operation) const {
  switch (FState) {
    case TState::Idle:
      return;
    case TState::Failed:
      throw EZipError(FFailure);
    case TState::InEntry:
      throw EZipError("cannot " + std::string(operation) + " in \"" + FName + "\": entry \"" +
                      FEntries.back().name + "\" is still open");
    case TState::Finished:
      throw EZipError("cannot " + std::string(operation) + " in \"" + FName +
                      "\": the archive is finished");
  }
}

TZipEntryInfo TZipWriter::NewEntry(std::string_view name, bool isFolder,
                                   const TZipEntryOptions& options) {
  CheckIdle("add an entry");
  const std::string problem = NameProblem(name, isFolder);
  if (!problem.empty())
    throw EZipError("cannot add \"" + Shown(name) + "\" to \"" + FName + "\": " + problem);
  if (FNames.count(name))
    throw EZipError("cannot add \"" + Shown(name) + "\" to \"" + FName +
                    "\": the archive holds an entry of that name already");
  TZipEntryInfo entry;
  entry.name = std::string(name);
  entry.isFolder = isFolder;
  entry.flags = IsAscii(name) ? 0 : FlagUtf8;
  // An mtime of 0 means the writer's start time; the offset taken next is where the local header
  // lands, as every caller writes it right after NewEntry.
  entry.dosDateTime = DosDateTime(options.mtime ? options.mtime : FStartTime);
  entry.localHeaderOffset = FOutput->Offset();
  return entry;
}

std::string TZipWriter::LocalHeader(const TZipEntryInfo& entry) {
  const bool zip64 = entry.hasLocalZip64;
  TRecord header;
  header.U32(LocalHeaderSignature)
      .U16(VersionNeeded(entry.method, entry.isFolder, zip64))
      .U16(entry.flags)
      .U16(entry.method)
      .U32(entry.dosDateTime)
      .U32(entry.crc32)
      .U32(zip64 ? Max32 : entry.compressedSize)
      .U32(zip64 ? Max32 : entry.size)
      .U16(entry.name.size())
      .U16(zip64 || entry.hasGrowthHint ? LocalZip64ExtraSize : 0)
      .Bytes(entry.name);
  // The zip64 field holds size then compressed size, 16 bytes; the growth hint reserves 16 bytes
  // after its own id and length too, so a header rewritten from one form to the other keeps its
  // length.
  if (zip64)
    header.U16(Zip64ExtraId).U16(16).U64(entry.size).U64(entry.compressedSize);
  else if (entry.hasGrowthHint)
    header.U16(GrowthHintExtraId)
        .U16(16)
        .U16(GrowthHintSignature)
        .U16(12)
        .Bytes(std::string(12, '\0'));
  return header.str();
}

void TZipWriter::AddFolder(std::string_view name, const TZipEntryOptions& options) {
  TZipEntryInfo entry = NewEntry(name, true, options);
  Guarded([&] { FOutput->Write(LocalHeader(entry)); });
  FNames.insert(entry.name);
  FEntries.push_back(std::move(entry));
  ReportProgress();
}

void TZipWriter::AddBytes(std::string_view name, std::string_view bytes,
                          const TZipEntryOptions& options, int level) {
  std::string deflated;
  FDeflaters.Get(level).Deflate(bytes, {}, true, deflated);
  // Stored is chosen when deflate saves nothing: 10 bytes that deflate to 12 are stored, and empty
  // input is always stored; CRC-32 and size describe the uncompressed bytes either way.
  const bool isStored = deflated.size() >= bytes.size();
  const std::string_view data = isStored ? bytes : std::string_view(deflated);
  AddCompressed(
      {std::string(name), isStored ? MethodStored : MethodDeflate, Crc32(bytes), bytes.size(),
       data.size()},
      [&](TByteSink& sink) { sink.Write(data); }, options);
}

void TZipWriter::AddCompressed(const TCompressedEntry& compressed,
                               const std::function<void(TByteSink& sink)>& copyData,
                               const TZipEntryOptions& options) {
  TZipEntryInfo entry = NewEntry(compressed.name, false, options);
  entry.method = compressed.method;
  entry.crc32 = compressed.crc32;
  entry.size = compressed.size;
  entry.compressedSize = compressed.compressedSize;
  // Uses >= so that a size equal to Max32, the value written in place of a wide size, also goes to
  // the zip64 field.
  entry.hasLocalZip64 = entry.size >= Max32 || entry.compressedSize >= Max32;
  // The entry is recorded before its data flow so that CheckIdle and the sink's messages find it
  // as FEntries.back() while copyData runs.
  FNames.insert(entry.name);
  FEntries.push_back(entry);
  Guarded([&] {
    FOutput->Write(LocalHeader(entry));
    FState = TState::InEntry;
    FEntrySink->FCount = 0;
    copyData(*FEntrySink);
    if (FEntrySink->FCount != entry.compressedSize)
      throw EZipError("cannot write \"" + FName + "\": entry \"" + entry.name + "\" got " +
                      std::to_string(FEntrySink->FCount) + " bytes of data instead of " +
                      std::to_string(entry.compressedSize));
    FState = TState::Idle;
  });
  ReportProgress();
}

TByteSink& TZipWriter::BeginEntry(std::string_view name, uint16_t method,
                                  const TZipEntryOptions& options) {
  TZipEntryInfo entry = NewEntry(name, false, options);
  entry.method = method;
  // Sizes are unknown yet, so the header is written with CRC-32 and sizes zero and the growth hint
  // reserving room for a zip64 field.
  entry.hasGrowthHint = true;
  FNames.insert(entry.name);
  FEntries.push_back(entry);
  Guarded([&] {
    // The header is rewritten once the entry ends: it is hashed then.
    FOutput->HoldHash();
    FOutput->Write(LocalHeader(entry));
  });
  // Set outside Guarded: if the header write throws, Guarded has already marked the writer Failed
  // and these lines do not run.
  FState = TState::InEntry;
  FIsStreaming = true;
  FEntrySink->FCount = 0;
  return *FEntrySink;
}

void TZipWriter::EndEntry(uint32_t crc32, uint64_t size, const std::stop_token& stop) {
  // Only a streamed open entry passes; an entry opened by AddCompressed, whose copyData is still
  // running, is refused by CheckIdle as still open.
  if (FState != TState::InEntry || !FIsStreaming) CheckIdle("end an entry");
  TZipEntryInfo& entry = FEntries.back();
  entry.crc32 = crc32;
  entry.size = size;
  entry.compressedSize = FEntrySink->FCount;
  // The room reserved in the header takes the zip64 field if the entry needs it.
  entry.hasLocalZip64 = size >= Max32 || entry.compressedSize >= Max32;
  entry.hasGrowthHint = !entry.hasLocalZip64;
  Guarded([&] {
    FOutput->Patch(entry.localHeaderOffset, LocalHeader(entry));
    // The writer returns to Idle only if both the patch and the read-back succeed; a stop request
    // or a read error leaves it Failed through Guarded.
    FOutput->ResumeHash(stop);
  });
  FState = TState::Idle;
  FIsStreaming = false;
  ReportProgress();
}

// Does nothing unless an entry is open; then it stores its own message as the failure, so Finish
// and every later add throw it, and no exception can leave.
void TZipWriter::AbandonEntry() noexcept {
  if (FState != TState::InEntry) return;
  FState = TState::Failed;
  FFailure =
      "cannot write \"" + FName + "\": entry \"" + FEntries.back().name + "\" was not completed";
}

// directoryOffset is taken before the first central header. Each header's zip64 extra holds only
// the wide values, in the order size, compressed size, offset. An entry at offset 5,000,000,000
// with small sizes gets a 12-byte extra and Max32 in its offset field.
void TZipWriter::WriteCentralDirectory() {
  const uint64_t directoryOffset = FOutput->Offset();
  for (const TZipEntryInfo& entry : FEntries) {
    const bool wideSize = entry.size >= Max32;
    const bool wideCompressed = entry.compressedSize >= Max32;
    const bool wideOffset = entry.localHeaderOffset >= Max32;
    TRecord extra;
    if (wideSize || wideCompressed || wideOffset) {
      extra.U16(Zip64ExtraId).U16(8 * (wideSize + wideCompressed + wideOffset));
      if (wideSize) extra.U64(entry.size);
      if (wideCompressed) extra.U64(entry.compressedSize);
      if (wideOffset) extra.U64(entry.localHeaderOffset);
    }
    // A local zip64 field also counts, so the version needed is the same in an entry's local and
    // central headers.
    const bool zip64 = entry.hasLocalZip64 || !extra.str().empty();
    TRecord header;
    header.U32(CentralHeaderSignature)
        .U16(VersionMadeBy)
        .U16(VersionNeeded(entry.method, entry.isFolder, zip64))
        .U16(entry.flags)
        .U16(entry.method)
        .U32(entry.dosDateTime)
        .U32(entry.crc32)
        .U32(wideCompressed ? Max32 : entry.compressedSize)
        .U32(wideSize ? Max32 : entry.size)
        .U16(entry.name.size())
        .U16(extra.str().size())
        .U16(0)  // comment
        .U16(0)  // disk
        .U16(0)  // internal attributes
        .U32(entry.isFolder ? FolderAttributes : FileAttributes)
        .U32(wideOffset ? Max32 : entry.localHeaderOffset)
        .Bytes(entry.name)
        .Bytes(extra.str());
    FOutput->Write(header.str());
  }
  const uint64_t count = FEntries.size();
  const uint64_t directorySize = FOutput->Offset() - directoryOffset;
  TRecord end;
  // The zip64 end record and its locator are added only when a count or position does not fit,
  // e.g. 70,000 entries reach past Max16.
  if (count >= Max16 || directorySize >= Max32 || directoryOffset >= Max32) {
    const uint64_t zip64EndOffset = FOutput->Offset();
    end.U32(Zip64EndOfCentralDirSignature)
        .U64(44)            // size of the rest of this record
        .U16(VersionZip64)  // made by, as 7-Zip writes it
        .U16(VersionZip64)
        .U32(0)
        .U32(0)
        .U64(count)
        .U64(count)
        .U64(directorySize)
        .U64(directoryOffset);
    end.U32(Zip64LocatorSignature).U32(0).U64(zip64EndOffset).U32(1);
  }
  // The classic end record always follows, with too-wide values clamped: with 70,000 entries both
  // count fields hold Max16 and the real count sits in the zip64 record.
  end.U32(EndOfCentralDirSignature)
      .U16(0)
      .U16(0)
      .U16(std::min(count, Max16))
      .U16(std::min(count, Max16))
      .U32(std::min(directorySize, Max32))
      .U32(std::min(directoryOffset, Max32))
      .U16(0);
  FOutput->Write(end.str());
}

// Needs Idle, so an open or abandoned entry blocks finishing; Finished is set only after the
// directory was written and the file closed.
void TZipWriter::Finish() {
  CheckIdle("finish");
  Guarded([&] {
    WriteCentralDirectory();
    FOutput->Close(FOptions.syncOnFinish);
  });
  FState = TState::Finished;
  ReportProgress();
}

const std::string& TZipWriter::Sha256Hex() const { return FOutput->Sha256Hex(); }

uint64_t TZipWriter::BytesWritten() const { return FOutput->BytesWritten(); }

}  // namespace kvr
