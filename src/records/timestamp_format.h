#pragma once

#include <string>

#include "common/datetime.h"

namespace kvr {

// Readable UTC time text: the short date, a blank and the long time (the time left out at
// exactly midnight), then " UTC". No time-zone offset is configured in this system.
std::string formatTimestampUTC(TDateTime value);

}  // namespace kvr
