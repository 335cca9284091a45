// Builds a large case database with plain SQL and times the reads of the whole network.
//
//   kvr_bench_network [profiles] [connections] [database path]
//
// Defaults: 100000 profiles, 1000000 connections, a file in the temp folder (removed after).

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "bench_case.h"
#include "bench_timing.h"
#include "casedb/datenbank.h"

namespace {

using kvr::bench::CpuSeconds;

// Returns the text built by kvr::bench::WallAndCpuText for one run of work.
std::string Seconds(const std::function<void()>& work) { return kvr::bench::WallAndCpuText(work); }

// On Linux ru_maxrss is in KiB, so dividing by 1024 gives whole MB for the whole process, build
// included.
long PeakMemoryMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Fills a freshly upgraded case with profile ids 1..profiles and connection ids 1..connections,
// all inside one transaction that is committed at the end.
void BuildCase(kvr::TDatenbank& db, int64_t profiles, int64_t connections) {
  kvr::bench::CreateUpgradedCase(db);
  db.StartTransaction();
  // The recursive CTE yields i = 1..?1, so one statement inserts every profile; profile_id is
  // offset to 1000000000 + i.
  db.ExecSQL(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO RZ_Profiles (id, profile_id, profile_id_name, name, url, profile_type, "
      "friends_loaded, friends_have_to_load, profile_notes, flag1, profile_details) "
      "SELECT i, 1000000000 + i, 'user.' || i, 'Name ' || i, 'https://example.net/user.' || i, "
      "i % 3, i % 2, 1, 'note', i % 2, 'details of ' || i FROM n",
      {profiles});
  // Two detail texts for every second profile, one for the others.
  db.ExecSQL(
      "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
      "detail_subcontent, timestamp) SELECT id, 'CurrentCity', 'City ' || (id % 1000), '', "
      "1600000000 FROM RZ_Profiles");
  // With 100000 profiles this adds 50000 Hometown rows to the 100000 CurrentCity rows, 150000
  // detail rows in all.
  db.ExecSQL(
      "INSERT INTO RZ_Profiledetails (RZ_Profiles_ID, detail_type, detail_content, "
      "detail_subcontent, timestamp) SELECT id, 'Hometown', 'Town ' || (id % 700), '', "
      "1600000000 FROM RZ_Profiles WHERE id % 2 = 0");
  // Connections between spread-out pairs; every third one has a second kind.
  db.ExecSQL(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO RZ_Friendship (id, profile1_id, profile2_id, reaction, first_seen, source) "
      "SELECT i, (i * 7919) % ?2 + 1, (i * 104729 + 13) % ?2 + 1, i % 5, 1500000000 + i, "
      "'friends list' FROM n",
      {connections, profiles});
  // Each connection gets one type row, 0 or 1 by the parity of its id.
  db.ExecSQL(
      "INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) "
      "SELECT id, id % 2 FROM RZ_Friendship");
  // Ids divisible by 3 get a second row, so 1000000 connections yield 1333333 type rows.
  db.ExecSQL(
      "INSERT INTO RZ_FriendshipTypes (Friendship_id, Friendship_type) "
      "SELECT id, 3 FROM RZ_Friendship WHERE id % 3 = 0");
  db.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // std::stoll throws on a non-numeric argument; the catch below reports it and returns 1.
    const int64_t profiles = argc > 1 ? std::stoll(argv[1]) : 100000;
    const int64_t connections = argc > 2 ? std::stoll(argv[2]) : 1000000;
    // Only the temp file chosen here counts as this program's own and is deleted at the end.
    const bool ownFile = argc <= 3;
    const std::filesystem::path path =
        ownFile ? std::filesystem::temp_directory_path() / "kvr_bench_network.sqlite"
                : std::filesystem::path(argv[3]);
    // Deletes any existing file at the path first, a path given on the command line included, so
    // the build starts from an empty database.
    std::filesystem::remove(path);

    kvr::TDatenbank db;
    db.init(path.string());
    std::printf("case: %lld profiles, %lld connections\n", static_cast<long long>(profiles),
                static_cast<long long>(connections));
    std::printf("build database:              %s\n",
                Seconds([&] { BuildCase(db, profiles, connections); }).c_str());
    std::printf("CalculateFriendcount:        %s\n",
                Seconds([&] { db.CalculateFriendcount(); }).c_str());

    kvr::TNetwork network;
    // The first read runs outside bulk read mode, so it can be compared with the same call after
    // BeginBulkRead.
    std::printf("GetNetwork (plain):          %s\n",
                Seconds([&] { network = db.GetNetwork(true); }).c_str());
    std::printf("  %zu nodes, %zu edges\n", network.Nodes.size(), network.Edges.size());

    // Every read up to EndBulkRead runs in bulk read mode.
    db.BeginBulkRead();
    std::printf("GetNetwork (bulk read):      %s\n",
                Seconds([&] { network = db.GetNetwork(true); }).c_str());
    int64_t found = 0;
    // found counts nodes whose lookup returns a positive DBID; it is printed after the timings.
    std::printf("GetUser by DBID, every node: %s\n", Seconds([&] {
                                                       for (const auto& node : network.Nodes)
                                                         found += db.GetUser(node.DBID).DBID > 0;
                                                     }).c_str());
    size_t details = 0;
    std::printf("GetUserdetails, every node:  %s\n", Seconds([&] {
                                                       // One list is reused across nodes and cleared before
                                                       // each call, so details sums the rows found per
                                                       // node.
                                                       kvr::TSNUserdetailsList list;
                                                       for (const auto& node : network.Nodes) {
                                                         list.clear();
                                                         db.GetUserdetails(list, node.UserIDNumber,
                                                                           "%");
                                                         details += list.size();
                                                       }
                                                     }).c_str());
    size_t json = 0;
    std::printf("toJSONObject, every edge:    %s\n", Seconds([&] {
                                                       for (const auto& edge : network.Edges)
                                                         json += edge.toJSONObject().size();
                                                     }).c_str());
    db.EndBulkRead();
    std::printf("  %lld profiles found, %zu details, %zu JSON pairs\n",
                static_cast<long long>(found), details, json);
    // Peak of the whole process, database build and all reads together.
    std::printf("peak memory:                 %7ld MB\n", PeakMemoryMB());
    if (ownFile) std::filesystem::remove(path);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvr_bench_network: %s\n", e.what());
    return 1;
  }
}
