#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvr {

// The text after replacing, for each distinct non-empty text of `from` in the order given,
// every occurrence by replacementOf(that text): exactly what one ReplaceAll after the other
// gives, where a later text is also found in what an earlier replacement put in (or joined by
// removing text), and an earlier replacement can take away occurrences of a later text. A text
// equal to one before it is skipped, so no replacement is rewritten by its own text.
//
// Done in one pass over the text whenever no replacement can meet another text, that is
// always unless a text overlaps the start or end of a replacement, lies in one or holds one, or
// may span the gap an empty replacement leaves; then one ReplaceAll after the other.
std::string ReplaceAllInTurn(std::string_view text, const std::vector<std::string>& from,
                             const std::function<std::string(const std::string&)>& replacementOf);

}  // namespace kvr
