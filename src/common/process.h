#pragma once

#include <string_view>

namespace kvr {

// Terminates every process whose executable name (or full path) equals `name`, ignoring the
// case of ASCII letters; the outcome of the last attempt, false when none was made.
bool KillTask(std::string_view name);

}  // namespace kvr
