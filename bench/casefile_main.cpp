// kvr_bench_casefile: writes a large benchmark case file fast, with plain SQL inserts, and
// prints what it holds as one JSON line.

#include <CLI/CLI.hpp>
#include <chrono>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>

#include "bench_casefile.h"

// Parses the options into a TBenchShape and writes the case. The exit codes are 0 on success,
// --help or --generator-version; 2 on a usage error; and 1 when writing the case fails.
int main(int argc, char** argv) {
  kvr::bench::TBenchShape shape;
  std::string output;
  bool version = false;
  CLI::App app{"Writes a benchmark case file; the same options give the same bytes.",
               "kvr_bench_casefile"};
  app.add_flag("--generator-version", version,
               "print the generator's version with a fingerprint of the case layout, and stop");
  app.add_option("--network", shape.network, "product identifier written to meta.txt")
      ->capture_default_str();
  app.add_option("--profiles", shape.profiles, "number of profiles")->capture_default_str();
  app.add_option("--connections-per-profile", shape.connectionsPerProfile)->capture_default_str();
  app.add_option("--postings", shape.postings, "postings per profile")->capture_default_str();
  app.add_option("--comments", shape.comments, "comments per posting")->capture_default_str();
  app.add_option("--reactions", shape.reactions, "reactions per posting")->capture_default_str();
  app.add_option("--chat", shape.chat, "chat messages per profile")->capture_default_str();
  app.add_option("--visits", shape.visits, "visits per profile")->capture_default_str();
  app.add_option("--media-files", shape.mediaFiles, "media files in all")->capture_default_str();
  app.add_option("--media-bytes", shape.mediaBytes, "mean size of a media file")
      ->capture_default_str();
  app.add_option("--deflate-every", shape.deflateEvery,
                 "every n-th media entry deflated, the others stored (0: all stored)")
      ->capture_default_str();
  app.add_option("--seed", shape.seed, "seed of all generated content")->capture_default_str();
  app.add_option("output", output, "case file to write (replaced)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the parse error and returns 0 only for requests such as --help.
    // Every other parse error is mapped to 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // This is checked before the output path, so the version can be asked for without naming a file.
  if (version) {
    std::cout << kvr::bench::BenchCaseVersionText() << "\n";
    return 0;
  }
  // The positional output is optional for CLI11, so a missing path is only caught here.
  if (output.empty()) {
    std::cerr << "kvr_bench_casefile: no output file given\n";
    return 2;
  }
  try {
    // The measured time covers all of MakeBenchCase, which builds the database, writes the media
    // and packs the zip.
    const auto start = std::chrono::steady_clock::now();
    const kvr::bench::TBenchCaseCounts c = kvr::bench::MakeBenchCase(shape, output);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The keys are snake_case versions of the TBenchCaseCounts fields, plus the elapsed seconds.
    // Everything goes on one line so that a calling script can parse the output as a single JSON
    // object.
    const nlohmann::json line = {{"profiles", c.profiles},
                                 {"connections", c.connections},
                                 {"connection_kinds", c.connectionKinds},
                                 {"details", c.details},
                                 {"postings", c.postings},
                                 {"comments", c.comments},
                                 {"reactions", c.reactions},
                                 {"fotos", c.fotos},
                                 {"chatmessages", c.chatmessages},
                                 {"visits", c.visits},
                                 {"media_files", c.mediaFiles},
                                 {"media_bytes", c.mediaBytes},
                                 {"database_bytes", c.databaseBytes},
                                 {"case_bytes", c.caseBytes},
                                 {"seconds", seconds}};
    std::cout << line.dump() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kvr_bench_casefile: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
