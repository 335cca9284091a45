/*
 * Gets libzip's message for an error code through a temporary zip_error_t, freed before returning.
 */
#include "archive/zip_handle.h"

namespace kvr {

std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace kvr
