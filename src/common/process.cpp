/*
 * Hands the name to the platform layer's process termination unchanged.
 */
#include "common/process.h"

#include "platform/process.h"

namespace kvr {

bool KillTask(std::string_view name) { return platform::KillProcessesNamed(name); }

}  // namespace kvr
