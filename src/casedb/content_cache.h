#pragma once

namespace kvr {

// Comments, reactions and media rows grouped by item, filled in bulk while a bulk read of
// TDatenbank is open.
struct TContentCache {};

}  // namespace kvr
