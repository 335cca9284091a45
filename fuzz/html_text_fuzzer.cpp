// The HTML helpers, the image patterns and the posting media rewriting on arbitrary HTML,
// against a small case folder that holds a few of the images; and any pattern on any text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/regex.h"
#include "common/text_helpers.h"
#include "common/unicode.h"
#include "export/case_files.h"
#include "export/html_media.h"
#include "fuzz_support.h"
#include "html_case.h"

namespace {

using kvr::fuzz::Check;
using kvr::fuzz::Fail;

const kvr::TFolderIndex& CaseFiles() {
  static const kvr::TFolderIndex index = [] {
    const std::string folder = kvr::fuzz::ScratchFolder("html-text") + "/case";
    kvr::fuzz::MakeHtmlCaseFolder(folder);
    return kvr::TFolderIndex(folder);
  }();
  return index;
}

bool IsPartOf(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// The inputs of the functions that take a view of the caller's text, placed so that reading
// past their end faults.
std::string_view Guarded(std::string_view text, int slot) {
  static kvr::fuzz::TGuardedText texts[2] = {kvr::fuzz::TGuardedText(1 << 20),
                                             kvr::fuzz::TGuardedText(1 << 20)};
  return texts[slot].Hold(text);
}

void CheckHelpers(std::string_view input) {
  const std::string_view html = Guarded(input, 0);
  for (const std::string& source : kvr::ExtractImageSources(html))
    Check(html.find(source) != std::string_view::npos, "an image source is not in the HTML");

  const std::string plain = kvr::HtmlToPlainText(html);
  Check(plain.size() <= html.size(), "plain text longer than its HTML");

  const std::string url = kvr::CleanMediaURL(html);
  Check(url.find_first_of("\"'") == std::string::npos, "a cleaned address keeps a quote");
  Check(url.size() <= html.size(), "cleaned address longer than the text");
}

void CheckMedia(std::string_view html) {
  kvr::TSNPostingData posting;
  posting.Sourcecode = std::string(html);
  posting.Userdata.UserIDNumber = kvr::fuzz::HtmlCaseAuthor;
  const kvr::TFolderIndex& files = CaseFiles();
  const std::vector<std::string> names = kvr::CollectPostingMediaFiles(posting, files);
  for (size_t i = 0; i < names.size(); ++i) {
    Check(files.Contains(names[i]), "a listed media file is not in the case");
    for (size_t j = 0; j < i; ++j)
      Check(!kvr::EqualsIgnoreAsciiCase(names[i], names[j]), "a media file listed twice");
  }
  const std::string rewritten =
      kvr::RewritePostingMediaReferences(posting, files, "../data/media/");
  if (kvr::ExtractImageSources(html).empty())
    Check(rewritten == html, "HTML without image references was changed");
}

// Input "pattern \0 subject": the pattern matcher must end and keep its matches in the subject.
void CheckPattern(std::string_view input) {
  const size_t split = input.find('\0');
  if (split == std::string_view::npos) return;
  const std::string_view subject = Guarded(input.substr(split + 1), 1);
  try {
    const kvr::TRegex pattern(input.substr(0, split),
                              kvr::TRegex::CaseInsensitive | kvr::TRegex::DotAll);
    const char* last = subject.data();
    pattern.ForEachMatch(subject, [&](const kvr::TRegex::TMatch& m) {
      Check(IsPartOf(m.whole, subject) && IsPartOf(m.group1, subject), "match outside subject");
      Check(m.whole.data() >= last, "matches overlap");
      last = m.whole.data() + m.whole.size();
    });
    Check(pattern.RemoveAll(subject).size() <= subject.size(), "removal made the text longer");
  } catch (const kvr::EKVRError&) {
    // not a valid pattern
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  CheckHelpers(html);
  CheckMedia(html);
  CheckPattern(html);
  return 0;
}
