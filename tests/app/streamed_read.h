#pragma once

#include <string>

namespace kvr::testing {

// Walks the package's local headers and expects every entry the directory lists, in order,
// with the directory's sizes and CRC-32 and no data descriptor (with `readData`, the data read
// and checked too).
void ExpectStreamingReadFindsEveryEntry(const std::string& package, bool readData = true);

}  // namespace kvr::testing
