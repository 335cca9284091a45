#pragma once

// The small case folder the HTML target rewrites against, and postings that refer to it.

#include <string>
#include <vector>

namespace kvr::fuzz {

inline constexpr const char* HtmlCaseAuthor = "1000";

// Creates `folder` with the author's local files of a few image addresses (one spelled in
// capitals, one for the empty address) and a file of another author.
void MakeHtmlCaseFolder(const std::string& folder);

// Posting HTML texts that use those addresses in img tags and CSS backgrounds.
std::vector<std::string> HtmlCaseSamples();

}  // namespace kvr::fuzz
