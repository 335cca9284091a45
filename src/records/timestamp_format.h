#pragma once

#include <locale>
#include <string>

#include "common/datetime.h"

namespace kvr {

// Readable UTC time text: the short date, a blank and the long time (the time left out at
// exactly midnight), then " UTC". No time-zone offset is configured in this system.
//
// The formats are the locale's "%x" (short date) and "%X" (long time) of its time_put facet.
// The one-argument form uses the user's locale, taken once from the environment
// (LC_ALL / LC_TIME / LANG) through std::locale(""), or the classic "C" locale when the
// environment names a locale that is not installed; the process's global locale is neither
// read nor changed.
std::string formatTimestampUTC(TDateTime value);
std::string formatTimestampUTC(TDateTime value, const std::locale& locale);

}  // namespace kvr
