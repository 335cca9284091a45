#pragma once

#include <string>

namespace kvr {

// A new random GUID (version 4) in registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// upper-case hex digits. Raises EKVRError when the system has no randomness to give.
std::string CreateGuidString();

}  // namespace kvr
