#include "export/html_media.h"

#include <algorithm>
#include <functional>

#include "common/multi_replace.h"
#include "common/regex.h"
#include "common/strutil.h"
#include "common/text_helpers.h"
#include "common/unicode.h"

namespace kvr {

namespace {

std::string DecodeAmpersands(std::string_view raw) { return ReplaceAll(raw, "&amp;", "&"); }

std::string CleanBackgroundAddress(std::string_view raw) {
  std::string address = DecodeAmpersands(raw);
  address = ReplaceAll(address, "\"", "");
  return ReplaceAll(address, "'", "");
}

// Protocol-relative and root-relative addresses were downloaded over https.
std::string CompleteAddress(std::string address) {
  if (!Contains(AsciiLower(address), "http") && StartsWith(address, "/"))
    address.insert(0, "https:");
  return address;
}

std::vector<std::string> Group1Matches(const TRegex& pattern, std::string_view text) {
  std::vector<std::string> found;
  pattern.ForEachMatch(text, [&](const TRegex::TMatch& m) { found.emplace_back(m.group1); });
  return found;
}

void AddOnce(std::vector<std::string>& names, std::string name) {
  const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& other) {
    return EqualsIgnoreAsciiCase(other, name);
  });
  if (!known) names.push_back(std::move(name));
}

// Replaces every occurrence of each reference in turn, as one replace-all after the other
// (in one pass over the text where that gives the same). A reference already replaced is not
// replaced again: its occurrences are gone, and a second pass could only rewrite the inside of
// an earlier replacement.
void ReplaceReferences(std::string& text, const std::vector<std::string>& raws,
                       const std::function<std::string(const std::string&)>& replacementOf) {
  text = ReplaceAllInTurn(text, raws, replacementOf);
}

}  // namespace

std::string LocalMediaName(std::string_view userIDNumber, std::string_view address) {
  std::string name(userIDNumber);
  name += '_';
  name += std::to_string(TextCRC32(address));
  name += ".jpg";
  return name;
}

std::vector<std::string> CollectPostingMediaFiles(const TSNPostingData& Posting,
                                                  const TFolderIndex& SourceFiles) {
  const std::string& author = Posting.Userdata.UserIDNumber;
  std::vector<std::string> names;
  const auto consider = [&](std::string address) {
    std::string name = LocalMediaName(author, CompleteAddress(std::move(address)));
    if (SourceFiles.Contains(name)) AddOnce(names, std::move(name));
  };
  for (const std::string& raw : Group1Matches(ImageSourcePattern(), Posting.Sourcecode))
    consider(DecodeAmpersands(raw));
  for (const std::string& raw : Group1Matches(BackgroundImagePattern(), Posting.Sourcecode))
    consider(CleanBackgroundAddress(raw));
  return names;
}

std::vector<std::string> CollectPostingMediaFiles(const TSNPostingData& Posting,
                                                  const std::string& SourceFolder) {
  return CollectPostingMediaFiles(Posting, TFolderIndex(SourceFolder));
}

std::string RewritePostingMediaReferences(const TSNPostingData& Posting,
                                          const TFolderIndex& SourceFiles,
                                          std::string_view Prefix) {
  const std::string& author = Posting.Userdata.UserIDNumber;
  std::string text = Posting.Sourcecode;
  // Image sources are found in the HTML as stored, background addresses in the text after the
  // image sources were replaced.
  ReplaceReferences(
      text, Group1Matches(ImageSourcePattern(), Posting.Sourcecode), [&](const std::string& raw) {
        const std::string name = LocalMediaName(author, DecodeAmpersands(raw));
        return SourceFiles.Contains(name) ? std::string(Prefix) + name : std::string();
      });
  ReplaceReferences(
      text, Group1Matches(BackgroundImagePattern(), text), [&](const std::string& raw) {
        return std::string(Prefix) + LocalMediaName(author, CleanBackgroundAddress(raw));
      });
  return text;
}

std::string RewritePostingMediaReferences(const TSNPostingData& Posting,
                                          const std::string& SourceFolder,
                                          std::string_view Prefix) {
  return RewritePostingMediaReferences(Posting, TFolderIndex(SourceFolder), Prefix);
}

}  // namespace kvr
