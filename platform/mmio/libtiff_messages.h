// libtiff reports to standard error by default; damaged files are expected
// here, so its messages are turned off once for every procedure that uses it.
#pragma once

#include <tiffio.h>

#include <mutex>

namespace mmio {

inline void SilenceLibtiff() {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

}  // namespace mmio
