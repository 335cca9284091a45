#pragma once

#include "platform/files.h"

namespace kvr {

// Owns a file descriptor (platform/files.h): closes it when it goes out of scope.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() noexcept {
    if (FFd >= 0) platform::CloseFile(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return FFd; }
  // Closes now and reports whether the close succeeded (a delayed write error shows here).
  bool Close() {
    const int fd = FFd;
    FFd = -1;
    return fd < 0 || platform::CloseFile(fd) == 0;
  }

 private:
  int FFd;
};

}  // namespace kvr
