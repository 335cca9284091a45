#pragma once

#include <string>

class TInterrupt;

// kvr-export --check PACKAGE: checks a package someone received (app/package_verifier.h).
// Prints one line per finding, notes, and a closing line on standard output; with `json` the
// verdict as one JSON line instead, with `quiet` nothing. Exit code 0 when the package is
// sound, 1 when anything is wrong with it, 128 + the signal when a signal stopped the check.
int RunCheckCommand(const std::string& package, bool json, bool quiet, TInterrupt& interrupt);
