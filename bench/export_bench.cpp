// Exports a large generated case and reports the time and the peak memory of the export.
//
//   kvr_bench_export [--profiles N] [--connections-per-profile N] [--postings-per-profile N]
//                    [--comments-per-posting N] [--reactions-per-posting N]
//                    [--work FOLDER] [--keep] [--archiver PATH]
//   kvr_bench_export --case-folder FOLDER [--work FOLDER] [--keep] [--archiver PATH]
//   kvr_bench_export --case-file CASE [--work FOLDER] [--keep]
//
// The case (an unpacked case folder: database.sqlite, meta.txt and media files) is written
// by a child process, so the peak memory measured afterwards belongs to the export alone:
// opening and upgrading the database and building the package folder. (7-Zip runs as a child
// of its own; a forked child's peak counts the parent's pages, so it is not reported.)
//
// With --case-folder, an unpacked case folder made earlier is exported as it is (its
// database is upgraded in place). --archiver replaces 7-Zip, so that a stand-in can leave the
// compression out of the measurement.
//
// With --case-file, a case file made elsewhere (for example by kvr-makecase) goes through the
// whole export run instead, unpacking included, as kvr-export runs it.
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/export_run.h"
#include "bench_timing.h"
#include "casedb/datenbank.h"
#include "export/package_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The generated case's size when no --case-folder or --case-file is given. Postings, comments and
// reactions are counted per profile and per posting, not in all.
struct TBenchSize {
  int profiles = 100000;
  int connectionsPerProfile = 10;
  int postingsPerProfile = 5;
  int commentsPerPosting = 1;
  int reactionsPerPosting = 1;
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor time of this process (user and system), which a busy machine does not inflate as
// it inflates the elapsed time.
using kvr::bench::CpuSeconds;

// Prints the time of each progress step: elapsed seconds, and processor seconds and the peak
// memory so far in brackets.
class TPhaseClock {
 public:
  // Called on every progress report. The heap is sampled at most every 100 ms. A new step name
  // closes the current phase and starts timing the new one; a repeated name only samples.
  void Step(const std::string& step) {
    // mallinfo2 walks the whole heap: sampled ten times a second.
    if (Clock::now() - FLastSample > std::chrono::milliseconds(100)) {
      const struct mallinfo2 heap = mallinfo2();
      FHeapPeak = std::max(FHeapPeak, heap.uordblks + heap.hblkhd);
      FLastSample = Clock::now();
    }
    if (step == FPhase) return;
    Finish();
    FPhase = step;
    FStart = Clock::now();
    FCpuStart = CpuSeconds();
  }
  // Prints the open phase, if there is one. ru_maxrss is the peak of the whole process so far,
  // while FHeapPeak covers only this phase, because it is zeroed after printing.
  void Finish() {
    if (FPhase.empty()) return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const struct mallinfo2 heap = mallinfo2();
    FHeapPeak = std::max(FHeapPeak, heap.uordblks + heap.hblkhd);
    std::cout << "  " << FPhase << ": " << Seconds(FStart) << " s (cpu " << CpuSeconds() - FCpuStart
              << " s, peak so far " << usage.ru_maxrss / 1024 << " MiB, heap in use at most "
              << FHeapPeak / (1024 * 1024) << " MiB)\n";
    FHeapPeak = 0;
    FPhase.clear();
  }

 private:
  std::string FPhase;
  Clock::time_point FStart;
  double FCpuStart = 0;
  size_t FHeapPeak = 0;  // sampled at progress reports
  Clock::time_point FLastSample;
};

// A raw SQLite connection that raises std::runtime_error. It cannot be copied safely, because its
// destructor closes the handle.
class TDb {
 public:
  explicit TDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &FDb) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
  }
  ~TDb() { sqlite3_close(FDb); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in " + sql);
    }
  }
  sqlite3* get() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
};

// A prepared insert whose values are bound in order, then run.
class TInsert {
 public:
  // Binding works as in TInsert of the bench library: each call binds the next parameter, starting
  // at 1. The bindings are not cleared by Run, so every row must bind every parameter again.
  TInsert(TDb& db, const char* sql) {
    if (sqlite3_prepare_v2(db.get(), sql, -1, &FStmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("cannot prepare ") + sql);
  }
  ~TInsert() { sqlite3_finalize(FStmt); }
  // Any integer or bool argument reaches this overload. The int and bool values used below are
  // widened to long long.
  TInsert& operator()(long long value) {
    sqlite3_bind_int64(FStmt, ++FIndex, value);
    return *this;
  }
  TInsert& operator()(const std::string& value) {
    sqlite3_bind_text(FStmt, ++FIndex, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  void Run() {
    if (sqlite3_step(FStmt) != SQLITE_DONE) throw std::runtime_error("insert failed");
    sqlite3_reset(FStmt);
    FIndex = 0;
  }

 private:
  sqlite3_stmt* FStmt = nullptr;
  int FIndex = 0;
};

void WriteSmallFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The same account and handle texts name the database rows and the media files, so a file name
// built from them matches its row.
std::string Account(int profile) { return std::to_string(1000000 + profile); }
std::string Handle(int profile) { return "user" + std::to_string(profile); }

// Writes an unpacked case folder in three steps. First, a minimal older layout is created with
// three tables. Next, TDatenbank upgrades it with DBUpdate. Finally, it is reopened raw and filled
// in one unjournaled transaction. Then meta.txt and the media files are written. The insert
// statements name tables and columns, such as RZ_Profiledetails and friend_count, that the CREATE
// script lacks, so they rely on the upgrade having run first.
void MakeCase(const std::string& folder, const TBenchSize& size) {
  fs::create_directories(folder);
  const std::string path = folder + "/database.sqlite";
  {
    TDb db(path);
    db.Exec(R"sql(
      CREATE TABLE RZ_Profiles (id INTEGER PRIMARY KEY AUTOINCREMENT, profile_id TEXT,
        profile_id_name TEXT, name TEXT, url TEXT, profile_type INTEGER,
        friends_loaded INTEGER, friends_have_to_load INTEGER);
      CREATE TABLE RZ_Friendship (id INTEGER PRIMARY KEY AUTOINCREMENT, profile1_id INTEGER,
        profile2_id INTEGER);
      CREATE TABLE RZ_Project (option TEXT, text TEXT);
    )sql");
  }
  {
    // The raw TDb above is closed when its scope ends, before TDatenbank opens the same file. The
    // upgrade's scope is closed too, before the raw connection is reopened for the inserts.
    kvr::TDatenbank database;
    database.init(path);
    database.DBUpdate();
  }
  TDb db(path);
  // With no journal and no syncing, a crash may leave the file unusable. This only affects the
  // throwaway case. The single transaction is closed by the COMMIT after the loop.
  db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;");
  db.Exec(
      "INSERT INTO RZ_Project (option, text) VALUES ('projectname', 'Benchmark'), "
      "('examiner', 'Bench'), ('casenr', 'B-1');");
  TInsert profile(db,
                  "INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, "
                  "profile_type, friends_loaded, friends_have_to_load, friend_count, flag1) "
                  "VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?, ?)");
  TInsert detail(db,
                 "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
                 "detail_subcontent, timestamp) VALUES (?, ?, ?, '', 1600000000)");
  TInsert friendship(db,
                     "INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction, "
                     "first_seen, source) VALUES (?, ?, ?, 0, 1600000000, 'bench')");
  TInsert kind(db, "INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) VALUES (?, ?)");
  TInsert posting(db,
                  "INSERT INTO RZ_Postings (unique_postingid, RZ_Profiles_ID, profile_id1, "
                  "profile_id2, timestamp, posting_url, location, title, image_filename, "
                  "sourcecode, content, quoted_content, css, style_id, "
                  "unique_postingid_network, comments, likes, tags) "
                  "VALUES (?, ?, ?, ?, ?, ?, '', ?, '', ?, ?, ?, '', 0, ?, '0', '0', '[]')");
  TInsert comment(db,
                  "INSERT INTO RZ_Comments (posting_id, answer_id, timestamp, profile_id, "
                  "content, comment_id, written_datetime) VALUES (?, 0, ?, ?, ?, ?, '')");
  TInsert reaction(db,
                   "INSERT INTO RZ_Reactions (id, posting_id, profile_id, reaction_type, "
                   "rootType) VALUES (?, ?, ?, ?, 0)");
  TInsert foto(db,
               "INSERT INTO RZ_Fotos (unique_fotoid, RZ_Profiles_ID, profile_id1, profile_id2, "
               "timestamp, foto_url, filename, location, title, album, sourcecode, "
               "profile_dbid_publisher, timestamp_error, tags) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, '', ?, ?, '', 0, 0, '[]')");
  TInsert chat(db,
               "INSERT INTO RZ_Chatmessage (chat_unique_id, group_profile_dbid, sender_dbid, "
               "message, image, video, date, chat_type, chat_parent_id, chat_url, link_url, "
               "image_url, video_url, chat_unique_network_id) "
               "VALUES (?, ?, ?, ?, '', '', ?, 'CTGroupchat', '-1', '', '', '', '', ?)");
  TInsert visit(db,
                "INSERT INTO RZ_Visits (kvr1_id, visit_type, id_visitor, id_location, "
                "timestamp, \"location.latitude\", \"location.longitude\", "
                "\"location.address\", id_connected_posting, id_connected_media, "
                "id_connected_chat) VALUES (?, 'SNVTVisit', ?, ?, 1600000000, 52.5, 13.4, "
                "'Somewhere', 0, 0, 0)");

  const int n = size.profiles;
  long long friendshipId = 0;
  long long postingId = 0;
  long long reactionId = 0;
  for (int i = 1; i <= n; ++i) {
    const std::string account = Account(i);
    const std::string handle = Handle(i);
    // The profile id is i, so the ids equal the loop counter. friend_count records 2 *
    // connectionsPerProfile, and flag1 is 1 for every seventh profile.
    profile(i)(account)(handle)("User " + std::to_string(i))("https://network.example/" + handle)(
        i % 3)(2 * size.connectionsPerProfile)(i % 7 == 0)
        .Run();
    detail(i)("CurrentCity")("City " + std::to_string(i % 100)).Run();
    detail(i)("Hometown")("Town " + std::to_string(i % 50)).Run();
    for (int k = 1; k <= size.connectionsPerProfile; ++k) {
      // The partners are spread by a stride of 7919 modulo n. With n = 100000, profile 1's first
      // partner is (0 + 7919) % 100000 + 1 = 7920, and the next is 15839.
      const int other = static_cast<int>((i - 1 + static_cast<long long>(k) * 7919) % n) + 1;
      friendship(++friendshipId)(i)(other).Run();
      // Each friendship gets one kind row, cycling through kinds 1, 2, 3, 4 and 0 as k goes from 1
      // to 5.
      kind(friendshipId)(k % 5).Run();
    }
    for (int j = 0; j < size.postingsPerProfile; ++j) {
      ++postingId;
      // Postings of profile i start at 1600000000 + i * 100 and follow one second apart. Profile
      // 1's second posting, for example, is at 1600000101.
      const long long time = 1600000000 + static_cast<long long>(i) * 100 + j;
      const std::string image = "https://img.example/" + std::to_string(postingId) + ".jpg";
      const std::string html = "<div class=\"post\"><p>Posting " + std::to_string(postingId) +
                               " of " + handle + "</p><img src=\"" + image + "\"></div>";
      posting(postingId)(i)(handle)(account)(time)("https://network.example/p/" +
                                                   std::to_string(postingId))(
          "Title " + std::to_string(postingId))(html)("Posting " + std::to_string(postingId))(
          "posting " + std::to_string(postingId))("net" + std::to_string(postingId))
          .Run();
      for (int c = 0; c < size.commentsPerPosting; ++c) {
        // Comment ids are unique as long as a posting has fewer than 1000 comments. Posting 3's
        // first comment, for example, is 3000.
        const long long commentId = postingId * 1000 + c;
        // The commenters are the next profiles after i, wrapping from n back to 1.
        comment(postingId)(time + 60 + c)((i + c) % n + 1)("Comment on " +
                                                           std::to_string(postingId))(commentId)
            .Run();
      }
      for (int r = 0; r < size.reactionsPerPosting; ++r)
        reaction(++reactionId)(postingId)((i + r) % n + 1)((postingId + r) % 6).Run();
    }
    // One photo at the time of the profile's first posting, one album photo.
    const long long firstPosting = 1600000000 + static_cast<long long>(i) * 100;
    // The two media ids of profile i are 2i and 2i + 1, so they never collide. The file name is
    // built from the account and the id, which is the pattern the media loop below writes.
    foto(2LL * i)(i)(handle)(account)(firstPosting)("https://img.example/f" + std::to_string(i))(
        account + "_Foto_" + std::to_string(2 * i) + ".jpg")("Photo")("Timeline")
        .Run();
    foto(2LL * i + 1)(i)(handle)(account)(firstPosting + 50)("https://img.example/g" +
                                                             std::to_string(i))(
        account + "_Foto_" + std::to_string(2 * i + 1) +
        ".jpg")("Album photo")("Album " + std::to_string(i % 3))
        .Run();
    // Message 2i is sent by the next profile into group i. Message 2i + 1 is sent by profile i
    // itself, one second later.
    chat(2LL * i)(i)(i % n + 1)("Hello " + std::to_string(i))(1600000000 + i)("c" +
                                                                              std::to_string(2 * i))
        .Run();
    chat(2LL * i + 1)(i)(i)("Reply " + std::to_string(i))(1600000001 + i)("c" +
                                                                          std::to_string(2 * i + 1))
        .Run();
    // Profile i visits the next profile; the last profile visits profile 1.
    visit(i)(account)(Account(i % n + 1)).Run();
  }
  db.Exec("COMMIT;");

  // Media files: every profile picture and album photo, a fifth of the screenshots.
  const std::string bytes(200, 'x');
  WriteSmallFile(fs::path(folder) / "meta.txt", "Facebook\r\n");
  // Each profile gets a file named after its handle and one for media item 2i. Every fifth profile
  // also gets a screenshot of its first posting, whose id is (i - 1) * postingsPerProfile + 1:
  // with 5 postings per profile, profile 5's is posting 21.
  for (int i = 1; i <= n; ++i) {
    WriteSmallFile(fs::path(folder) / (Handle(i) + ".jpg"), bytes);
    WriteSmallFile(fs::path(folder) / (Account(i) + "_Foto_" + std::to_string(2 * i) + ".jpg"),
                   bytes);
    if (i % 5 == 0)
      WriteSmallFile(fs::path(folder) /
                         (Handle(i) + "_" + std::to_string((i - 1) * size.postingsPerProfile + 1) +
                          "_screenshot.jpg"),
                     bytes);
  }
}

// Returns KiB on Linux. RUSAGE_SELF gives this process's peak, and RUSAGE_CHILDREN gives the
// largest peak among the waited-for children.
long MaxRssKiB(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

// Runs the whole export on a finished case file through RunExport, with its progress timed by
// phase. The peak printed here includes the unpacking. The package size is printed only when the
// run succeeded.
int ExportCaseFile(const std::string& caseFile, const std::string& work, bool keep) {
  fs::create_directories(work);
  const std::string destination = work + "/bench.kvrmeridon";
  kvr::TExportOptions options;
  TPhaseClock phases;
  // The lambda captures `phases` by reference, so `phases` must outlive the export run, which it
  // does here.
  options.progress = [&](const kvr::TExportProgress& p) { phases.Step(p.step); };
  const auto start = Clock::now();
  const kvr::TExportResult result = kvr::RunExport(
      caseFile, destination,
      [](const std::string& line) { std::cout << "  log: " << line << "\n"; }, options);
  phases.Finish();
  std::cout << "Export run in " << Seconds(start) << " s" << std::endl;
  std::cout << "Peak memory of the export run: " << MaxRssKiB(RUSAGE_SELF) / 1024 << " MiB"
            << std::endl;
  if (result.success)
    std::cout << "package: " << fs::file_size(destination) / (1024 * 1024) << " MiB" << std::endl;
  if (!keep) fs::remove_all(work);
  return result.success ? 0 : 1;
}

// Parses the arguments, clears the work folder and runs one of three paths: the case-file path, an
// existing case folder, or a case generated in a child process. Any std::stoi failure or unknown
// argument throws, and main turns the exception into exit code 1.
int Main(int argc, char** argv) {
  TBenchSize size;
  std::string work = (fs::temp_directory_path() / "kvr-bench-export").string();
  bool keep = false;
  std::string caseFile;
  std::string caseFolderGiven;
  std::string archiver;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the value. It throws when the option is last on the line.
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + arg);
      return argv[++i];
    };
    if (arg == "--profiles")
      size.profiles = std::stoi(next());
    else if (arg == "--connections-per-profile")
      size.connectionsPerProfile = std::stoi(next());
    else if (arg == "--postings-per-profile")
      size.postingsPerProfile = std::stoi(next());
    else if (arg == "--comments-per-posting")
      size.commentsPerPosting = std::stoi(next());
    else if (arg == "--reactions-per-posting")
      size.reactionsPerPosting = std::stoi(next());
    else if (arg == "--case-folder")
      caseFolderGiven = next();
    else if (arg == "--archiver")
      archiver = next();
    else if (arg == "--work")
      work = next();
    else if (arg == "--keep")
      keep = true;
    else if (arg == "--case-file")
      caseFile = next();
    else
      throw std::runtime_error("unknown argument " + arg);
  }
  // The work folder is cleared before anything is written, so leftovers from an earlier run are
  // not measured or packaged.
  fs::remove_all(work);
  // A case file skips case generation and the separate package build.
  if (!caseFile.empty()) return ExportCaseFile(caseFile, work, keep);
  const std::string caseFolder = caseFolderGiven.empty() ? work + "/case" : caseFolderGiven;
  const std::string exportFolder = work + "/package";
  const std::string destination = work + "/bench.kvrmeridon";

  auto start = Clock::now();
  if (caseFolderGiven.empty()) {
    std::cout << "Case: " << size.profiles << " profiles, "
              << static_cast<long long>(size.profiles) * size.connectionsPerProfile
              << " connections, " << static_cast<long long>(size.profiles) * size.postingsPerProfile
              << " postings" << std::endl;
    // The case is built in a forked child, so the memory it uses never enters this process's
    // ru_maxrss, which is reported after the export.
    const pid_t child = fork();
    if (child == 0) {
      try {
        MakeCase(caseFolder, size);
        // _exit ends the child without running atexit handlers or flushing stdio buffers copied
        // from the parent, so the parent's unflushed output is not written twice.
        _exit(0);
      } catch (const std::exception& e) {
        std::cerr << "making the case failed: " << e.what() << std::endl;
        _exit(1);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that was killed by a signal, or that exited with a nonzero code, stops the benchmark
    // with exit code 1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    std::cout << "Made the case in " << Seconds(start) << " s" << std::endl;
  }

  start = Clock::now();
  fs::create_directories(exportFolder);
  kvr::TDatenbank database;
  // A given case folder is upgraded here in place. A generated one was already upgraded in
  // MakeCase, so this call is expected to find nothing left to change.
  database.init(caseFolder + "/database.sqlite");
  database.DBUpdate();
  kvr::TPackageOptions options;
  options.archiverPath = archiver;
  TPhaseClock phases;
  options.progress = [&](const kvr::TExportProgress& p) { phases.Step(p.step); };
  options.log = [](const std::string& line) { std::cout << "  log: " << line << "\n"; };
  kvr::BuildExportPackage(database, caseFolder, exportFolder, destination,
                          {"Benchmark", "Bench", "B-1", "Facebook", kvr::TNetworkCode::Facebook},
                          options);
  phases.Finish();
  std::cout << "Exported in " << Seconds(start) << " s" << std::endl;
  std::cout << "Peak memory of the export: " << MaxRssKiB(RUSAGE_SELF) / 1024 << " MiB"
            << std::endl;
  // The sizes are whole MiB, rounded down. These files must exist after a successful build, since
  // std::filesystem::file_size throws for a missing path.
  std::cout << "export.js: " << fs::file_size(exportFolder + "/data/export.js") / (1024 * 1024)
            << " MiB, graph.js: " << fs::file_size(exportFolder + "/data/graph.js") / (1024 * 1024)
            << " MiB, package: " << fs::file_size(destination) / (1024 * 1024) << " MiB"
            << std::endl;
  if (!keep) fs::remove_all(work);
  return 0;
}

}  // namespace

// Every std::exception from argument parsing, case building or the export ends here as a message
// and exit code 1.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "kvr_bench_export: " << e.what() << std::endl;
    return 1;
  }
}
