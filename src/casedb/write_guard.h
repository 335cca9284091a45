#pragma once

#include <cstdint>

#include "common/datetime.h"
#include "common/errors.h"

namespace kvr {

// Reads and writes that must fail quietly end here, and only here: a failing statement
// becomes the operation's default result. What a read collected and the rows a write stored
// before the failure stay. Other errors pass on.
template <typename T, typename Body>
T Guarded(T fallback, Body&& body) {
  try {
    return body();
  } catch (const EDatabaseError&) {
    return fallback;
  }
}

template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (const EDatabaseError&) {
  }
}

// Stored date-times: whole seconds since 1970 of the wall-clock value, taken as UTC.
inline int64_t StoredSeconds(TDateTime value) { return DateTimeToUnix(value); }

}  // namespace kvr
