#pragma once

#include <gtest/gtest.h>

#include "archive/zip_manager.h"

// Tests of the classic path need 7-Zip itself. Linux has it from the system's packages; for
// Windows none is to be had here (no Windows build of it is packaged, and the Linux one cannot
// run under Wine), so such a test is skipped on Windows where no 7za.exe is found.
#ifdef _WIN32
#define KVR_SKIP_WITHOUT_SEVEN_ZIP()                                                          \
  do {                                                                                        \
    if (::kvr::FindArchiver().empty())                                                        \
      GTEST_SKIP() << "no 7-Zip for Windows here (addins\\7zip\\7za.exe or 7za.exe on PATH)"; \
  } while (false)
#else
#define KVR_SKIP_WITHOUT_SEVEN_ZIP() \
  do {                               \
  } while (false)
#endif
