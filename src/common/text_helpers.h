#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// CRC-32 (reflected, polynomial 0xEDB88320) over the low byte of each UTF-16 code unit,
// start value 0 and no final inversion. It names the media files a case holds: "abc" gives
// 3395655888, the empty text 0.
uint32_t TextCRC32(std::string_view utf8);

// Masks the reserved device name "con" in a file name (case-sensitive). Each rule starts
// again from the unchanged name, so only the last rule that applies shows.
std::string MaskReservedDeviceName(std::string_view name);

// Group 1 of every image-pattern match, then of every background-pattern match, unchanged.
std::vector<std::string> ExtractImageSources(std::string_view html);

// "&amp;" to "&", then every double quote and every apostrophe removed.
std::string CleanMediaURL(std::string_view url);

// Drops CR LF pairs, tags and four-character entities, then halves double blanks once.
std::string HtmlToPlainText(std::string_view html);

}  // namespace kvr
