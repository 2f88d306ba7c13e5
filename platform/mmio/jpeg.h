// The JPEG procedure's reader for a JPEG stored inside another file, such as
// the preview in a camera raw.
#pragma once

#include <cstdint>
#include <memory>

#include "ioproc.h"

namespace mmio {

// Bytes [offset, offset + length) of file, turned by orientation (1 to 8,
// as EXIF gives it) rather than by any EXIF block of their own. Null when
// they are not a JPEG that this procedure reads.
std::unique_ptr<ImageReader> OpenEmbeddedJpeg(File file, uint64_t offset, uint64_t length, unsigned orientation);

}  // namespace mmio
