#pragma once

#include <string_view>

#include "common/network_naming.h"

namespace kvr {

// The item of the current network in the given language. The text table passes the language
// it has just chosen, so that the words of a composed text are in the text's own language even
// when another thread changes CurrentLanguage() in between.
tNetworkNamingItem NetworkNamingItemIn(std::string_view language);

}  // namespace kvr
