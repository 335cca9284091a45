/*
 * Holds helpers for the application tests. A libzip writer makes hand-made and hostile case
 * archives, and WriteSampleCase builds a small case on top of it. An environment guard points the
 * temporary-folder variables at a test folder, and TreeOf lists a folder tree in sorted order.
 * RunShell runs POSIX shell lines, and Sha256sumOf produces SHA-256 sums. TRunFixture ties these
 * together: its dir member is built first, env then points TEMP at dir's temp folder, and SetUp
 * creates the temp and out folders before Run starts an export.
 */
#include "app_fixture.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "platform/digest.h"
#include "platform/system.h"
#include "platform/utf8_path.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kvr::testing {

namespace fs = std::filesystem;

void WriteSpecialZip(const std::string& zipPath, const std::vector<TZipEntry>& entries) {
  int error = 0;
  // Throws std::runtime_error and holds a raw handle, so every later failure has to go through
  // fail, which discards the archive before throwing.
  zip_t* archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create zip " + zipPath);
  const auto fail = [&](const std::string& why) {
    const std::string message = why + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(message);
  };
  for (const TZipEntry& entry : entries) {
    if (entry.kind == TZipEntry::Folder) {
      if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail("folder");
      continue;
    }
    // libzip frees the copy after writing, but never takes an empty one.
    void* copy = entry.bytes.empty() ? nullptr : std::malloc(entry.bytes.size());
    if (copy) std::memcpy(copy, entry.bytes.data(), entry.bytes.size());
    // With a copy, the final 1 hands it to libzip to free. An empty entry passes a null pointer of
    // size 0 and nothing to free.
    zip_source_t* source = zip_source_buffer(archive, copy, entry.bytes.size(), copy ? 1 : 0);
    const zip_int64_t index =
        source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // If zip_file_add failed, the source still belongs here, and freeing it also frees the copy
      // it owns.
      zip_source_free(source);
      fail("add " + entry.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The link target travels as the entry's bytes, with the Unix link type and mode 0777 in the
    // upper 16 bits of the attributes.
    if (entry.kind == TZipEntry::Symlink &&
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(testing::UnixLink | 0777)
                                             << 16) != 0)
      fail("link " + entry.name);
    if (entry.kind == TZipEntry::Stored &&
        zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0)
      fail("store " + entry.name);
    // Applied after Stored and before explicit attributes, so an explicit method overrides Stored,
    // and explicit attributes override those set for a link.
    if (entry.method >= 0 && zip_set_file_compression(archive, at, entry.method, 0) != 0)
      fail("compress " + entry.name);
    if (entry.attributes &&
        zip_file_set_external_attributes(archive, at, 0, entry.attributes->first,
                                         entry.attributes->second) != 0)
      fail("attributes " + entry.name);
    // Encrypted entries get AES-256 with a fixed password, set last, after the other settings.
    if (entry.kind == TZipEntry::Encrypted &&
        zip_file_set_encryption(archive, at, ZIP_EM_AES_256, "secret") != 0)
      fail("encrypt " + entry.name);
  }
  // A failed close keeps the archive open, so fail can still read its error and discard it.
  if (zip_close(archive) != 0) fail("write " + zipPath);
}

void WriteSampleCase(const std::string& zipPath, const std::string& product,
                     const std::vector<TZipEntry>& extra) {
  TTempDir dir;
  const std::string database = dir.str("database.sqlite");
  CreateBaseCaseDatabase(database);
  // The doubled apostrophe is SQL escaping, so the stored profile name holds a single apostrophe.
  ExecOnDatabase(database,
                 "INSERT INTO RZ_Profiles (profile_id, name) VALUES ('100001', 'Alice O''Neil');"
                 "INSERT INTO RZ_Project (option, text) VALUES ('projectname', 'P'),"
                 " ('examiner', 'E'), ('casenr', 'C-1');");
  // meta.txt ends in CRLF, and the picture is named after the inserted profile id.
  std::vector<TZipEntry> entries = {{"database.sqlite", ReadFile(database)},
                                    {"meta.txt", product + "\r\n"},
                                    {"100001.jpg", "picture bytes"}};
  // Extra entries follow the three base ones, so an extra with a base name comes later in the
  // archive.
  entries.insert(entries.end(), extra.begin(), extra.end());
  WriteSpecialZip(zipPath, entries);
}

TTempEnvironment::TTempEnvironment(const std::string& temp) {
  // Each variable's value, or its absence, is saved before it is cleared, so only TEMP is set
  // while the guard lives.
  for (const char* name : {"TEMP", "temp", "Temp", "TMP", "TMPDIR"}) {
    FSaved.emplace_back(name, platform::EnvironmentValue(name));
    platform::SetEnvironmentValue(name, std::nullopt);
  }
  platform::SetEnvironmentValue("TEMP", temp);
}

// The last change first: on Windows "TEMP" and "temp" are one variable.
TTempEnvironment::~TTempEnvironment() {
  for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it)
    platform::SetEnvironmentValue(it->first, it->second);
}

std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overloads end the walk quietly on the first error, so a missing folder yields
  // an empty list instead of an exception.
  for (fs::recursive_directory_iterator it(Utf8Path(folder), ec), end; !ec && it != end;
       it.increment(ec))
    names.push_back(GenericUtf8Of(it->path().lexically_relative(Utf8Path(folder))));
  // Sorting makes the result independent of the file system's listing order.
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
TShellRun RunShell(const std::string& commandLine, const std::string& folder) {
  // Each apostrophe becomes '\'' inside single quotes, so a folder named it's reaches the shell as
  // 'it'\''s'.
  const std::string quoted = "'" + std::regex_replace(folder, std::regex("'"), "'\\''") + "'";
  // The subshell groups the whole command line, so 2>&1 joins its standard error with standard
  // output.
  std::FILE* pipe = popen(("cd " + quoted + " && (" + commandLine + ") 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run " + commandLine);
  TShellRun run;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  // Gives -1 when pclose fails or when the command ended by a signal instead of exiting.
  run.exitCode = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Sha256sumOf(const std::string& path) {
  const fs::path file(path);
  const TShellRun run =
      RunShell("sha256sum -- '" + Utf8Of(file.filename()) + "'", Utf8Of(file.parent_path()));
  // sha256sum prints the 64 hex digits first; a failing exit or shorter output is thrown with the
  // tool's text as the message.
  if (run.exitCode != 0 || run.output.size() < 64) throw std::runtime_error(run.output);
  return run.output.substr(0, 64);
}
#else
// Windows has no sha256sum: the file read back whole through the system's own SHA-256.
std::string Sha256sumOf(const std::string& path) {
  platform::TDigest digest(platform::TDigestKind::Sha256);
  digest.Update(ReadFile(Utf8Path(path)));
  return platform::HexOf(digest.Finish());
}
#endif

void TRunFixture::SetUp() {
  // By the time SetUp runs, env has already pointed TEMP at dir/temp; both folders must exist
  // before Run.
  std::filesystem::create_directories(dir.path() / "temp");
  std::filesystem::create_directories(dir.path() / "out");
  source = dir.str("case.SNFN");
  destination = dir.str("out/package.kvrmeridon");
}

TExportResult TRunFixture::Run(const TExportOptions& options) {
  // Cleared so that lines holds only the messages of the latest run.
  lines.clear();
  return RunExport(
      source, destination, [&](const std::string& l) { lines.push_back(l); }, options);
}

std::vector<std::string> TRunFixture::WorkFolders() const {
  return TreeOf(dir.str("temp/Kavrane"));
}

}  // namespace kvr::testing
