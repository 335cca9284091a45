#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include "app/kvr_object.h"
#include "common/errors.h"
#include "common/unicode.h"

namespace kvr {

namespace {

struct TZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }  // read-only: nothing to save
};
using TZipPtr = std::unique_ptr<zip_t, TZipCloser>;

struct TZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFilePtr = std::unique_ptr<zip_file_t, TZipFileCloser>;

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() noexcept {
    if (FFd >= 0) close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }
  // Closes now, so that a failing close is seen.
  bool Close() {
    const int fd = FFd;
    FFd = -1;
    return close(fd) == 0;
  }

 private:
  int FFd;
};

// The entry's name after its last "/" or "\"; empty for a folder entry.
std::string BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

enum class TEntryKind { File, Folder, Special };

// What an entry is, by the conventions of the tools that write case files. Python's zipfile
// writes Unix permission bits without a file type, Windows tools FAT attributes, Info-ZIP a
// full Unix mode: all of these are files. Only an explicit folder mark (a trailing "/", a Unix
// folder mode or the FAT folder bit) makes a folder, and only an explicit Unix file type makes
// a link, device, FIFO or socket.
TEntryKind KindOf(zip_t* archive, zip_uint64_t index, std::string_view name) {
  if (!name.empty() && name.back() == '/') return TEntryKind::Folder;
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
    return TEntryKind::File;
  if (attributes & 0x10) return TEntryKind::Folder;  // the FAT folder bit, kept by Unix tools too
  if (system != ZIP_OPSYS_UNIX && system != ZIP_OPSYS_OS_X) return TEntryKind::File;
  switch ((attributes >> 16) & S_IFMT) {
    case 0:  // permission bits only
    case S_IFREG:
      return TEntryKind::File;
    case S_IFDIR:
      return TEntryKind::Folder;
    default:
      return TEntryKind::Special;
  }
}

std::string ZipError(zip_t* archive) { return zip_strerror(archive); }

// Copies one entry to `path`, replacing a file there; never follows a link at `path`.
void WriteEntry(zip_t* archive, zip_uint64_t index, const std::string& entryName,
                const std::string& path) {
  TZipFilePtr file(zip_fopen_index(archive, index, 0));
  if (!file)
    throw ECaseFileError("entry \"" + entryName + "\" cannot be read: " + ZipError(archive));
  TFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) throw ECaseFileError("cannot write \"" + path + "\": " + std::strerror(errno));
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
    if (got < 0)
      throw ECaseFileError("entry \"" + entryName +
                           "\" is damaged: " + zip_file_strerror(file.get()));
    if (got == 0) break;
    for (zip_int64_t done = 0; done < got;) {
      const ssize_t written = write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0)
        throw ECaseFileError("cannot write \"" + path + "\": " + std::strerror(errno));
      done += written;
    }
  }
  if (!out.Close()) throw ECaseFileError("cannot write \"" + path + "\": " + std::strerror(errno));
}

void UnpackFlat(const std::string& zipPath, const std::string& folder) {
  int error = 0;
  TZipPtr archive(zip_open(zipPath.c_str(), ZIP_RDONLY, &error));
  if (!archive) {
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    const std::string message = zip_error_strerror(&why);
    zip_error_fini(&why);
    throw ECaseFileError(message);
  }
  // Lower-case name -> the name the first such file got, so names differing in case collide.
  std::unordered_map<std::string, std::string> written;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t info;
    if (zip_stat_index(archive.get(), index, 0, &info) != 0)
      throw ECaseFileError("entry " + std::to_string(i) +
                           " cannot be read: " + ZipError(archive.get()));
    const std::string entryName = info.name ? info.name : "";
    std::string name = BaseName(entryName);
    if (name.empty() || name == "." || name == ".." ||
        KindOf(archive.get(), index, entryName) != TEntryKind::File)
      continue;
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE)
      throw ECaseFileError("entry \"" + entryName + "\" is encrypted");
    const std::string& fileName = written.try_emplace(AsciiLower(name), name).first->second;
    WriteEntry(archive.get(), index, entryName,
               (std::filesystem::path(folder) / fileName).string());
  }
}

}  // namespace

std::string ExtractCaseFile(const TKVRObject& State, const TLogSink& log) {
  try {
    UnpackFlat(State.filename, State.tempFolder);
    return {};
  } catch (const EKVRError& e) {
    if (log) log("Error in extracting " + State.filename);
    return "cannot unpack case file \"" + State.filename + "\": " + e.what();
  }
}

}  // namespace kvr
