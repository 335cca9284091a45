#pragma once

namespace kvr {

// Profiles, their detail texts and connection kinds, filled in bulk while a bulk read of
// TDatenbank is open.
struct TProfileCache {};

}  // namespace kvr
