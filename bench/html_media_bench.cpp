// Times the rewriting of posting HTML with many distinct image references.
//
//   kvr_bench_html_media [references]
//
// Default: 50000. Three postings: background addresses only, img sources only (every second
// file present in the case), and both mixed with links repeating the addresses.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench_timing.h"
#include "export/case_files.h"
#include "export/html_media.h"

namespace {

namespace fs = std::filesystem;

using kvr::bench::CpuSeconds;

// Returns the text built by kvr::bench::WallAndCpuText for one run of work, so each posting below
// is timed the same way.
std::string Seconds(const std::function<void()>& work) { return kvr::bench::WallAndCpuText(work); }

// Builds a different address for each i, with an HTML-escaped ampersand in the query; i = 2 gives
// ".../t1/2_n.jpg?stp=dst&amp;oh=15838".
std::string Address(int i) {
  return "https://scontent.example.net/v/t1/" + std::to_string(i) +
         "_n.jpg?stp=dst&amp;oh=" + std::to_string(i * 7919);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // A non-numeric argument makes std::stoi throw, which the catch below turns into exit code 1.
    const int references = argc > 1 ? std::stoi(argv[1]) : 50000;
    // The process id in the folder name keeps runs that overlap from sharing files.
    const fs::path folder =
        fs::temp_directory_path() / ("kvr_bench_html_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // Every second image source has its file in the case.
    for (int i = 0; i < references; i += 2) {
      const std::string address = Address(i);
      std::string decoded = address;
      // Every address holds "&amp;", so find always succeeds; the case file name is derived from
      // the unescaped form, not from the text the HTML carries.
      decoded.replace(decoded.find("&amp;"), 5, "&");
      std::ofstream(folder / kvr::LocalMediaName("100", decoded)) << 'x';
    }
    // Built after the loop, so the one-byte files written above already exist when the index is
    // created.
    const kvr::TFolderIndex files(folder.string());

    kvr::TSNPostingData backgrounds, images, mixed;
    // Same user id as the one the file names were derived from.
    for (auto* posting : {&backgrounds, &images, &mixed}) posting->Userdata.UserIDNumber = "100";
    for (int i = 0; i < references; ++i) {
      const std::string address = Address(i);
      backgrounds.Sourcecode +=
          "<div class=\"x\" style=\"background-image: url('" + address + "');\"></div>\n";
      images.Sourcecode += "<p><img class=\"i\" src=\"" + address + "\" alt=\"\"></p>\n";
      // Even i gets a link and an img sharing one address, and even i are exactly the addresses
      // with files; odd i gets an unquoted background url.
      mixed.Sourcecode += i % 2 ? "<i style=\"background-image:url(" + address + ")\"></i>"
                                : "<a href=\"" + address + "\"><img src=\"" + address + "\"></a>";
    }
    std::printf("references: %d\n", references);
    for (const auto& [name, posting] :
         {std::pair<const char*, kvr::TSNPostingData*>{"backgrounds", &backgrounds},
          {"img sources", &images},
          {"mixed", &mixed}}) {
      size_t size = 0;
      const std::string time = Seconds([&] {
        // Only the rewritten size is kept; the timing covers building the returned string.
        size = kvr::RewritePostingMediaReferences(*posting, files, "../data/media/").size();
      });
      std::printf("%-12s %9zu bytes -> %9zu bytes  %s\n", name, posting->Sourcecode.size(), size,
                  time.c_str());
    }
    // Reached only on success; an exception leaves the folder behind.
    fs::remove_all(folder);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvr_bench_html_media: %s\n", e.what());
    return 1;
  }
}
