// Writing image files byte by byte for tests: little- and big-endian fields,
// whole files (as bytes or text), JPEGs and PNGs made by libjpeg's and
// libpng's writers, and camera raws as DNG files made through libtiff.
#pragma once

#include <png.h>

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

// Runs a program (found on PATH) with its output thrown away; true when it
// exited with 0.
bool RunTool(const std::vector<std::string>& argv);

// quality < 0 keeps libjpeg's default.
void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy, int quality, const RgbRowFunction& row);

struct JpegOptions {
  int quality = -1;           // < 0 keeps libjpeg's default
  bool cmyk = false;          // the row function gives C, M, Y, K (0 is no ink), stored as Adobe's inverted CMYK
  std::vector<uint8_t> icc;   // embedded as APP2 chunks
  std::vector<uint8_t> exif;  // one APP1 block, "Exif\0\0" included
  unsigned restartRows = 0;   // a restart marker after every so many MCU rows, as cameras write
  bool progressive = false;   // libjpeg's simple progression of scans
};
void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy, const JpegOptions& options,
               const RgbRowFunction& row);

// A JPEG XL codestream that claims side × side pels and holds nothing
// else: the size header and default metadata, then zero bits.
std::vector<uint8_t> ClaimingJxl(uint32_t side);

struct PngSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;          // palette transparency
  bool trnsColor = false;                  // grey/RGB transparency of `trns`
  png_color_16 trns{};
  std::vector<std::vector<uint8_t>> rows;  // top first, packed as PNG stores them
  int filters = 0;                         // png_set_filter's choice; 0 leaves it to libpng
  // Colour chunks: iCCP, sRGB, gAMA (the file gamma, 0 for none), cHRM
  // (white x, y, then red, green, blue x, y).
  std::vector<uint8_t> icc;
  bool srgb = false;
  double gamma = 0;
  std::vector<double> chromaticities;
};
void WritePng(const std::string& path, const PngSpec& spec);

// A DNG laid out as cameras write one: the first directory holds the
// preview (a whole JPEG file's bytes) with the raw data as its
// sub-directory, or the raw data alone when there is no preview. The raw
// data is an RGGB colour filter array of 12 bits in 16, sensor(x, y) each.
struct DngRaw {
  uint32_t cx = 0, cy = 0;
  unsigned orientation = 1;  // as EXIF gives it
  std::function<uint16_t(uint32_t x, uint32_t y)> sensor;
};
struct DngPreview {
  uint32_t cx = 0, cy = 0;
  std::vector<uint8_t> jpeg;  // empty: none
};
void WriteDng(const std::string& path, const DngRaw& raw, const DngPreview& preview = {});

}  // namespace test_bytes
