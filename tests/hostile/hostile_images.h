// Image files for the hostile cases, written with the codec libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

// An image of cx × cy in the format of the extension (bmp, jpg, png, gif,
// tif, webp), busy enough that its decode takes a while.
void WriteImage(const std::string& path, const std::string& extension, uint32_t cx, uint32_t cy);

// A PNG that claims cx × cy grey pels and holds only a few rows of them.
std::vector<uint8_t> ClaimingPng(uint32_t cx, uint32_t cy);

// A BMP header that claims cx × cy and holds one row.
std::vector<uint8_t> ClaimingBmp(uint32_t cx, uint32_t cy);

}  // namespace hostile
