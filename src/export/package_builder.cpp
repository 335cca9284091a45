#include "export/package_builder.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archive/zip_error.h"
#include "casedb/export_reader.h"
#include "common/datetime.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/workfolder.h"
#include "export/case_files.h"
#include "export/graph_script.h"
#include "export/html_media.h"
#include "export/output_file.h"
#include "export/package_target.h"
#include "platform/utf8_path.h"
#include "records/record_writer.h"

namespace kvr {

namespace {

namespace fs = std::filesystem;

// Path of the screenshots as the export data names it, and the prefix that posting HTML gets
// for the package's media.
constexpr std::string_view ScreenshotPath = "postings\\";
constexpr std::string_view MediaPrefix = "../data/media/";
constexpr int StartEdgeLimit = 1;
// Failed copies are logged one by one up to this number, then only counted.
constexpr int LoggedCopyFailures = 20;

enum TTarget : uint8_t { ProfilePictures = 1, Screenshots = 2, Media = 4 };

std::string_view FolderOf(TTarget target) {
  return target == ProfilePictures ? "profilepic" : target == Screenshots ? "postings" : "media";
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Writes "," between the elements of one JSON array or object.
class TSeparator {
 public:
  void Next(std::string& out) {
    if (!FFirst) out += ',';
    FFirst = false;
  }

 private:
  bool FFirst = true;
};

// Appends the compact text of an object without its closing brace, so that more pairs can
// follow; the result is a separator ready for the next pair.
TSeparator OpenObject(std::string& out, std::string_view objectJson) {
  out.append(objectJson.substr(0, objectJson.size() - 1));  // without "}"
  TSeparator pairs;
  if (objectJson.size() > 2) pairs.Next(out);  // the object already holds pairs
  return pairs;
}

void AppendName(std::string& out, TSeparator& pairs, std::string_view name) {
  pairs.Next(out);
  AppendJsonString(out, name);
  out += ':';
}

class TPackageBuilder {
 public:
  TPackageBuilder(TDatenbank& database, const TFolderIndex& source, TPackageTarget& target,
                  const TCaseValues& caseValues, const TPackageOptions& options)
      : FDatabase(database),
        FTarget(target),
        FCase(caseValues),
        FOptions(options),
        FSource(source) {}

  void CopyCase();
  void Build();
  void LogCopyFailures() const;
  TPackageResult Counts() const { return {{}, {}, FProfileCount, FPostingCount, FMediaFiles}; }

  // Reports a step (also the place where a requested stop takes effect).
  void Progress(int current, int total, const std::string& step) {
    ThrowIfStopped(FOptions.stop);
    FShown = {current, total, step, FTarget.BytesWritten()};
    if (FOptions.progress) FOptions.progress(FShown);
  }
  // Reports the bytes of the package written so far within the current step.
  void BytesProgress(uint64_t bytes) {
    if (!FOptions.progress) return;
    FShown.bytes = bytes;
    FOptions.progress(FShown);
  }

 private:
  void Log(const std::string& line) const {
    if (FOptions.log) FOptions.log(line);
  }
  void CopyFailed(const std::string& failure);

  // Copies the case file `entry` to the target folder under `name` unless a file of that name
  // (letter case ignored) is there already.
  void CopyInto(TTarget target, size_t entry, const std::string& name);
  void CopyIfPresent(TTarget target, const std::string& name) {
    const size_t entry = FSource.Find(name);
    if (entry != TFolderIndex::npos) CopyInto(target, entry, name);
  }
  bool AcceptMediaItem(const TSNFotoData& item);
  void ApplyChatMedia(TSNChatmessage& message);

  // Appends the text of profile `ref`, read through FReader.
  void AppendProfile(std::string& out, TOutputFile& file, TProfileRef ref);
  void AppendChat(std::string& out, TOutputFile& file, const TSNUserData& profile);
  void AppendPostings(std::string& out, TOutputFile& file, const TSNUserData& profile);
  void AppendMedia(std::string& out, const TSNUserData& profile);
  void AppendLocations(std::string& out, const TSNUserData& profile);

  void WriteNetwork();

  TDatenbank& FDatabase;  // read only through TExportReader
  TPackageTarget& FTarget;
  const TCaseValues& FCase;
  const TPackageOptions& FOptions;
  const TFolderIndex& FSource;
  std::vector<uint8_t> FPresent;  // per case file group: the TTarget folders holding it
  int FCopyFailures = 0;
  const TPackageTarget::TCopyFailed FCopyFailed = [this](const std::string& failure) {
    CopyFailed(failure);
  };
  TExportProgress FShown;
  uint64_t FProfileCount = 0;
  uint64_t FPostingCount = 0;
  uint64_t FMediaFiles = 0;

  TExportReader* FReader = nullptr;  // the reads of the build; set while Build runs
  std::vector<std::string> FHtmlMedia;
};

void TPackageBuilder::CopyFailed(const std::string& failure) {
  if (++FCopyFailures <= LoggedCopyFailures) Log("Could not copy " + failure);
}

void TPackageBuilder::CopyInto(TTarget target, size_t entry, const std::string& name) {
  uint8_t& present = FPresent[FSource.Group(entry)];
  if (present & target) return;
  if (!FTarget.CopyFile(FolderOf(target), entry, name, FCopyFailed)) return;
  present |= target;
  if (target == Media) ++FMediaFiles;
}

// The package's media folder is a copy of every file of the case; the copies made for
// chat messages and media items later find their file there.
void TPackageBuilder::CopyCase() {
  FPresent.assign(FSource.Size(), 0);
  Progress(0, 0, "Copying the case files");
  FTarget.CopyCase(
      [&](size_t entry) {
        uint8_t& present = FPresent[FSource.Group(entry)];
        if (!(present & Media)) ++FMediaFiles;
        present |= Media;
      },
      FCopyFailed);
}

bool TPackageBuilder::AcceptMediaItem(const TSNFotoData& item) {
  const size_t photo = FSource.Find(item.Filename);
  const size_t video = FSource.Find(item.VideoData.VideoFilename);
  if (photo == TFolderIndex::npos && video == TFolderIndex::npos) return false;
  if (item.FotoType == TSNFotoType::FTAlbumFoto) {
    if (photo != TFolderIndex::npos) CopyInto(Media, photo, item.Filename);
    return true;
  }
  if (item.FotoType == TSNFotoType::FTTimelineVideo) {
    if (video != TFolderIndex::npos) CopyInto(Media, video, item.VideoData.VideoFilename);
    return true;
  }
  return false;
}

void TPackageBuilder::ApplyChatMedia(TSNChatmessage& message) {
  if (!message.image_url.empty()) {
    const std::string name = message.getImagefile();
    if (FSource.Contains(name)) {
      message.imagefileLocal = name;
      CopyIfPresent(Media, name);
    }
  }
  if (!message.imagefile.empty()) {
    const std::string name = LocalMediaName(message.Chatgroup.UserIDNumber, message.imagefile);
    if (FSource.Contains(name)) {
      message.imagefileLocal = name;
      CopyIfPresent(Media, name);
    }
  }
  if (!message.video_url.empty()) {
    const std::string name = message.getVideofile();
    if (FSource.Contains(name)) {
      message.videofileLocal = name;
      CopyIfPresent(Media, name);
    }
  }
}

void TPackageBuilder::AppendChat(std::string& out, TOutputFile& file, const TSNUserData& profile) {
  const TSNChatmessageType type = FCase.networkCode == TNetworkCode::Twitter
                                      ? TSNChatmessageType::SNCUser
                                      : TSNChatmessageType::SNCGroup;
  out += '[';
  TSeparator items;
  FReader->ForEachChatmessage(
      type, profile.UserIDNumber,
      [&](TSNChatmessage& message, TProfileRef chatgroup, TProfileRef sender) {
        ThrowIfStopped(FOptions.stop);
        if (!message.isValide()) return;
        ApplyChatMedia(message);
        items.Next(out);
        AppendChatmessageJson(out, message, FReader->ProfileJson(chatgroup),
                              FReader->ProfileJson(sender));
        file.Written();
      });
  out += ']';
}

void TPackageBuilder::AppendPostings(std::string& out, TOutputFile& file,
                                     const TSNUserData& profile) {
  out += '[';
  TSeparator items;
  FReader->ForEachPosting(profile.UserID, [&](TSNPostingData& posting, TProfileRef author) {
    ThrowIfStopped(FOptions.stop);
    CopyIfPresent(Screenshots, posting.getPostingJPGFile());
    FHtmlMedia = CollectPostingMediaFiles(posting, FSource);
    posting.Sourcecode = RewritePostingMediaReferences(posting, FSource, MediaPrefix);
    items.Next(out);
    AppendPostingJsonHead(out, posting, ScreenshotPath, FReader->ProfileJson(author));
    AppendJsonKey(out, "reactions");
    FReader->AppendReactionsJson(out, posting.PostingID, TSNReactionRootType::SNRRTPosting);
    AppendJsonKey(out, "comments");
    FReader->AppendCommentsJson(out, posting.PostingID);
    AppendJsonKey(out, "html_mediafiles");
    out += '[';
    TSeparator names;
    for (const std::string& name : FHtmlMedia) {
      names.Next(out);
      AppendJsonString(out, name);
    }
    out += ']';
    AppendJsonKey(out, "mediafiles");
    out += '[';
    TSeparator media;
    for (const TExportFoto& item : FReader->PostingFotos(profile, posting, author)) {
      if (!AcceptMediaItem(item.foto)) continue;
      media.Next(out);
      FReader->AppendMediaItemJson(out, item);
    }
    out += "]}";
    file.Written();
    ++FPostingCount;
  });
  out += ']';
}

void TPackageBuilder::AppendMedia(std::string& out, const TSNUserData& profile) {
  // Albums in order of first appearance, names compared exactly; each holds the compact
  // texts of its items.
  std::vector<std::pair<std::string, std::string>> albums;
  std::unordered_map<std::string, size_t> albumIndex;
  for (const TExportFoto& item : FReader->ProfileFotos(profile.UserIDNumber)) {
    if (!AcceptMediaItem(item.foto)) continue;
    const auto [it, added] = albumIndex.try_emplace(item.foto.Album, albums.size());
    if (added) albums.emplace_back(item.foto.Album, std::string());
    std::string& items = albums[it->second].second;
    if (!items.empty()) items += ',';
    FReader->AppendMediaItemJson(items, item);
  }
  out += '{';
  TSeparator pairs;
  for (const auto& [album, items] : albums) {
    AppendName(out, pairs, album);
    out += '[';
    out += items;
    out += ']';
  }
  out += '}';
}

void TPackageBuilder::AppendLocations(std::string& out, const TSNUserData& profile) {
  out += '[';
  TSeparator items;
  FReader->ForEachVisit(profile, [&](const TExportVisit& item) {
    if (!item.visit.isValide()) return;
    items.Next(out);
    AppendVisitJson(out, item.visit, FReader->ProfileJson(item.visitor), item.connectedJson);
  });
  out += ']';
}

void TPackageBuilder::AppendProfile(std::string& out, TOutputFile& file, TProfileRef ref) {
  const TSNUserData profile = FReader->Profile(ref);
  TSeparator pairs = OpenObject(out, FReader->ProfileJson(ref));
  const std::string picture = profile.UserID + ".jpg";
  CopyIfPresent(ProfilePictures, picture);
  AppendName(out, pairs, "chat");
  AppendChat(out, file, profile);
  AppendName(out, pairs, "postings");
  AppendPostings(out, file, profile);
  AppendName(out, pairs, "media");
  AppendMedia(out, profile);
  AppendName(out, pairs, "locations");
  AppendLocations(out, profile);
  AppendName(out, pairs, "user_details");
  FReader->AppendDetailsJson(out, profile.UserIDNumber);
  out += '}';
  file.Written();
}

// export.js is written as it is built, profile by profile. The connections and the graph are
// written first, so that the network's connections need not stay in memory while the profiles
// are read; export.js takes the connections' text over at its end.
void TPackageBuilder::Build() {
  TJSONObject info = TJSONObject::object();
  info["projectname"] = FCase.projectName;
  info["examiner"] = FCase.examiner;
  info["caseno"] = FCase.caseNumber;
  info["exportdatetime"] = std::to_string(NowLocalUnix());
  info["network"] = FCase.productIdentifier;

  Progress(0, 0, "Reading the network");
  TExportReader reader(FDatabase);  // one bulk read for the whole build
  FReader = &reader;
  WriteNetwork();

  // The profiles are the network's nodes: the bulk read's profile list, in the same order.
  TOutputFile& file = FTarget.OpenData("export.js");
  std::string& out = file.Buffer();
  out += "{\"Info\":";
  AppendCompactJson(out, info);
  const int total = static_cast<int>(FReader->ProfileCount());
  out += ",\"Profiles\":[";
  TSeparator profiles;
  for (int i = 0; i < total; ++i) {
    Progress(i + 1, total, "Writing profiles");
    profiles.Next(out);
    AppendProfile(out, file, static_cast<TProfileRef>(i));
  }
  FProfileCount = static_cast<uint64_t>(total);
  FReader = nullptr;
  out += "],\"Connections\":";
  FTarget.AppendConnections(file);
  out += '}';
  FTarget.CloseData();
}

// The network's nodes are the bulk read's profiles; its connections are read one at a time and
// written to graph.js and to export.js's connection list in the same pass, so the network is
// never held whole.
void TPackageBuilder::WriteNetwork() {
  TOutputFile& connections = FTarget.OpenConnections();
  std::string& list = connections.Buffer();
  list += '[';
  TSeparator items;
  const TNetworkWalk walk{[&](const std::function<void(const TSNUserData&)>& onNode) {
                            TSNUserData node;
                            for (size_t i = 0; i < FReader->ProfileCount(); ++i) {
                              FReader->CopyProfileTo(static_cast<TProfileRef>(i), node);
                              onNode(node);
                            }
                          },
                          [&](const std::function<void(const TFriendship&)>& onEdge) {
                            FReader->ForEachConnection([&](const TFriendship& connection) {
                              onEdge(connection);
                              items.Next(list);
                              AppendFriendshipJson(list, connection);
                              connections.Written();
                            });
                          }};
  Progress(0, 0, "Writing the graph");
  WriteGraphScript(FTarget.OpenData("graph.js"), FSource.Folder(), walk, StartEdgeLimit,
                   FOptions.stop);
  FTarget.CloseData();
  list += ']';
  FTarget.CloseConnections();
}

void TPackageBuilder::LogCopyFailures() const {
  if (FCopyFailures > LoggedCopyFailures)
    Log(std::to_string(FCopyFailures) + " files in all could not be copied into the package.");
}

// Logs the two lines of an incomplete package: why, and where what was written went.
void LogIncomplete(const TPackageOptions& options, const std::exception_ptr& buildError,
                   const std::string& archiveFile, const std::string& archiveError) {
  if (!options.log) return;
  options.log("The export is incomplete: " + ErrorText(buildError));
  options.log(archiveError.empty() ? "What was written before the error is in \"" + archiveFile +
                                         "\"; the destination file was not changed."
                                   : "No package was written either: " + archiveError);
}

// Errors that end the run at once, with nothing archived: a stop asked for, and damage found
// in the case file while its entries are copied (reported as unpacking a damaged case is; a
// copy of the case would meet the same damage).
void RethrowIfItEndsTheRun(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const ECancelled&) {
    throw;
  } catch (const EZipEntryDamaged&) {
    throw;
  } catch (...) {
  }
}

}  // namespace

std::string IncompletePackagePath(const std::string& DestinationFile) {
  // Only the name changes: the folder stays as the caller spelled it, so that the path compares
  // with others the caller made (on Windows "/" and "\\" both separate).
  const fs::path name = Utf8Path(DestinationFile).filename();
  const std::string folder =
      DestinationFile.substr(0, DestinationFile.size() - Utf8Of(name).size());
  return folder + Utf8Of(name.stem()) + ".incomplete" + Utf8Of(name.extension());
}

namespace {

using TMakeTarget =
    std::function<std::unique_ptr<TPackageTarget>(std::function<void(uint64_t)> onProgress)>;

// The one run of a build, whatever the target: copy the case, write the data files, complete
// the package and deliver it. After an error while building, the package as far as it got goes
// beside the destination (IncompletePackagePath) and the error is raised again.
TPackageResult RunBuild(TDatenbank& database, const TFolderIndex& caseFiles,
                        const std::string& destination, const TCaseValues& caseValues,
                        const TPackageOptions& options, const TMakeTarget& makeTarget) {
  std::unique_ptr<TPackageBuilder> builder;
  // Called on this thread only: the deflate workers' bytes are read when a step is reported.
  const std::unique_ptr<TPackageTarget> target = makeTarget([&builder](uint64_t bytes) {
    if (builder) builder->BytesProgress(bytes);
  });
  builder = std::make_unique<TPackageBuilder>(database, caseFiles, *target, caseValues, options);
  const TPackageTarget::TStep step = [&](const char* text) { builder->Progress(0, 0, text); };
  std::exception_ptr buildError;
  try {
    builder->CopyCase();
    builder->Build();
    target->Complete(step);
  } catch (...) {
    buildError = std::current_exception();
  }
  builder->LogCopyFailures();
  RethrowIfItEndsTheRun(buildError);
  TPackageResult result = builder->Counts();
  if (!buildError) {
    target->Deliver(step, result);
    return result;
  }
  // A package that lacks part of the case never replaces the destination: it goes beside it.
  const std::string archiveFile = IncompletePackagePath(destination);
  std::string archiveError;
  try {
    target->SaveIncomplete(step, archiveFile);
  } catch (const ECancelled&) {
    throw;
  } catch (const EKVRError& error) {
    archiveError = error.what();
  }
  LogIncomplete(options, buildError, archiveFile, archiveError);
  std::rethrow_exception(buildError);
}

}  // namespace

TPackageResult BuildExportPackage(TDatenbank& Database, const std::string& SourceFolder,
                                  const std::string& ExportFolder,
                                  const std::string& DestinationFile, const TCaseValues& CaseValues,
                                  const TPackageOptions& options) {
  const TFolderIndex source(SourceFolder);
  return RunBuild(Database, source, DestinationFile, CaseValues, options, [&](auto) {
    return MakeFolderPackage(source, ExportFolder, DestinationFile, options);
  });
}

TPackageResult BuildExportPackageFromCaseFile(TDatenbank& Database, const TFolderIndex& CaseFiles,
                                              const std::string& CaseFile,
                                              const std::string& ExportFolder,
                                              const std::string& DestinationFile,
                                              const TCaseValues& CaseValues,
                                              const TPackageOptions& options) {
  return RunBuild(Database, CaseFiles, DestinationFile, CaseValues, options, [&](auto onProgress) {
    return MakeZipPackage(CaseFiles, CaseFile, ExportFolder, DestinationFile, options,
                          std::move(onProgress));
  });
}

}  // namespace kvr
