/*
 * Builds the files and HTML postings that the HTML fuzz target checks media rewriting against.
 * MakeHtmlCaseFolder must run first. For each address, it writes a small file under the name
 * LocalMediaName derives for HtmlCaseAuthor. HtmlCaseSamples then refers to those addresses in
 * differing spellings.
 */
#include "html_case.h"

#include <filesystem>

#include "common/unicode.h"
#include "export/html_media.h"
#include "fuzz_support.h"

namespace kvr::fuzz {

namespace {

const char* const Addresses[] = {
    "https://img.example.org/a.jpg",
    "https://img.example.org/b.jpg?w=1&h=2",
    "https://cdn.example.org/c.jpg",  // referred to as //cdn.example.org/c.jpg
    "",
};

}  // namespace

void MakeHtmlCaseFolder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const char* address : Addresses)
    WriteBytes(folder + "/" + LocalMediaName(HtmlCaseAuthor, address), "jpg");
  // Stores this address's local name upper-cased, so the folder holds a name that differs from
  // LocalMediaName's output only in ASCII case.
  WriteBytes(folder + "/" + AsciiUpper(LocalMediaName(HtmlCaseAuthor, "https://x.example/D.PNG")),
             "jpg");
  WriteBytes(folder + "/" + LocalMediaName("2000", Addresses[0]), "jpg");
}

std::vector<std::string> HtmlCaseSamples() {
  return {
      R"(<div><img class="x" src="https://img.example.org/a.jpg" alt=""></div>)",
      R"(<IMG SRC="https://img.example.org/b.jpg?w=1&amp;h=2"><a href="https://img.example.org/b.jpg?w=1&amp;h=2">)",
      "<img\r\n src=\"//cdn.example.org/c.jpg\">\r\n<img src=\"\">",
      R"(<div style="background-image: url('https://img.example.org/a.jpg');"></div>)",
      R"(<i style='background-image:url(&quot;https://x.example/D.PNG&quot;)'></i>)",
      R"(<p>a &nbsp;b</p><img src='single.jpg'><img src=bare.jpg><img src="missing.jpg">)",
  };
}

}  // namespace kvr::fuzz
