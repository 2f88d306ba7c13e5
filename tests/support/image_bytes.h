// Writing image files byte by byte for tests: little- and big-endian fields,
// whole files (as bytes or text), and JPEGs made by libjpeg's compressor from a row function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_bytes {

void Put16(std::vector<uint8_t>& v, uint32_t x);
void Put32(std::vector<uint8_t>& v, uint32_t x);
void PutBig32(std::vector<uint8_t>& v, uint32_t x);

void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// A whole file as text (empty when it cannot be read).
std::string ReadText(const std::string& path);

// Fills one RGB row (cx * 3 bytes) for line y; called for y = 0, 1, ... in
// order, so a row function may carry state from line to line.
using RgbRowFunction = std::function<void(uint32_t y, uint8_t* rgb)>;

// quality < 0 keeps libjpeg's default; restartRows > 0 puts a restart
// marker after every so many MCU rows, as cameras do.
void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy, int quality, const RgbRowFunction& row,
               unsigned restartRows = 0);

}  // namespace test_bytes
