// A whole file in memory, for libraries that parse from a buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "file.h"

namespace mmio {

// Read in large blocks with a kill point between them; empty for an empty
// file or when the file could not be read to its end.
std::vector<uint8_t> ReadWholeFile(const File& file);

}  // namespace mmio
