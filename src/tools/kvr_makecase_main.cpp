// kvr-makecase: writes a synthetic case file for demos, tests and benchmarks.

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>

#include "platform/system.h"
#include "platform/utf8_path.h"
#include "tools/case_maker.h"

// Exits with 0 on success or after help output, 2 on any other command-line error, and 1 when
// writing the case fails.
int main(int argc, char** argv) {
  // Runs before any output, including CLI11's help and error text.
  kvr::platform::PrepareConsole();
  kvr::TCaseMakerOptions options;
  std::string output;
  CLI::App app{
      "Writes a realistic synthetic case file (zip with database.sqlite, meta.txt and "
      "media files), the same bytes for the same options.",
      "kvr-makecase"};
  // capture_default_str shows each default in the help. --network and --seed accept any value,
  // while every count option below must be non-negative before MakeCaseFile sees it.
  app.add_option("--network", options.network, "product identifier written to meta.txt")
      ->capture_default_str();
  app.add_option("--profiles", options.profiles, "number of profiles")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--connections-per-profile", options.connectionsPerProfile,
                 "connections started by each profile (at most (profiles - 1) / 2)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--postings", options.postings, "postings per profile")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--comments", options.comments, "comments per posting")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--reactions", options.reactions, "reactions per posting and per album item")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--media", options.media, "album photos and videos per profile")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--chat", options.chat, "chat messages per profile")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--visits", options.visits, "visits per profile")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--media-bytes", options.mediaBytes, "size of every media file in bytes")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  app.add_option("--seed", options.seed, "seed of all generated content")->capture_default_str();
  // The only positional argument; parsing fails when it is absent.
  app.add_option("output", output, "case file to write (replaced)")->required();
  try {
    // The arguments in UTF-8 whatever the system's code page.
    kvr::platform::TUtf8Arguments arguments(argc, argv);
    // Parses the converted UTF-8 arguments instead of the raw argv.
    app.parse(arguments.argc(), arguments.argv());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help or the error and returns its code. A help request yields 0 and is
    // passed on; any other parse error becomes 2.
    return app.exit(e) == 0 ? 0 : 2;
  }
  try {
    // Utf8Path turns the UTF-8 argument into a path, and the returned counts are the ones printed
    // below.
    const kvr::TCaseMakerCounts counts = kvr::MakeCaseFile(options, kvr::Utf8Path(output));
    std::cout << "kvr-makecase: wrote " << output << ": " << counts.profiles << " profiles, "
              << counts.connections << " connections, " << counts.postings << " postings, "
              << counts.comments << " comments, " << counts.reactions << " reactions, "
              << counts.fotos << " photos and videos, " << counts.chatmessages << " chat messages, "
              << counts.visits << " visits, " << counts.mediaFiles << " media files\n";
  } catch (const std::exception& e) {
    // Any std::exception raised while writing ends up here, with its text after the tool name, and
    // gives exit code 1.
    std::cerr << "kvr-makecase: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
