#pragma once

#include <stdexcept>
#include <string>

namespace kvr {

// Base of every error the core raises; the message names the object and the cause.
class EKVRError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The case file cannot be read or lacks a file the export needs.
class ECaseFileError : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

// A statement on the case database failed, or the file is no usable case database.
class EDatabaseError : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

// The run was asked to stop (a signal, or the window closing); not a fault of the case.
class ECancelled : public EKVRError {
 public:
  ECancelled() : EKVRError("the export was stopped") {}
};

// The external archiver is missing, failed or timed out.
class EArchiverError : public EKVRError {
 public:
  using EKVRError::EKVRError;
};

}  // namespace kvr
