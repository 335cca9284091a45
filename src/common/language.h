#pragma once

#include <string>
#include <string_view>

namespace kvr {

// The interface text of Key in Language ("en" or "de"; empty means the configured language,
// which is "en" here). Unknown keys, missing cells and other languages give the empty text;
// there is no fallback between languages. Sets CurrentLanguage().
std::string GetLanguageText(std::string_view Key, std::string_view Language = {});

// The language of the last lookup; empty before the first. Thread-safe.
std::string CurrentLanguage();

// Sets CurrentLanguage() to the configured language, as a lookup without a language does;
// puts the program's state back after lookups in another language.
void UseConfiguredLanguage();

}  // namespace kvr
