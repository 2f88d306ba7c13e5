/*
 * Writes pels, 0xRRGGBB with the top row first, to a file as an 8-bit RGB PNG through libpng. Bad
 * sizes and failures of the file or of libpng return false.
 */
#include <png.h>

#include <cstdio>
#include <memory>

#include "driver_state.h"

namespace display::headless {

bool WritePng(const std::string& path, const std::vector<uint32_t>& pels, LONG cx, LONG cy) {
  if (cx <= 0 || cy <= 0 || pels.size() < static_cast<size_t>(cx) * cy) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(cx) * 3);
  // An error in libpng jumps back here. file and row are constructed before this point, so the
  // return still destroys them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, cx, cy, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (LONG y = 0; y < cy; ++y) {
    for (LONG x = 0; x < cx; ++x) {
      const uint32_t p = pels[static_cast<size_t>(y) * cx + x];
      // The top byte is dropped: 0xFF123456 gives 0x12, 0x34, 0x56.
      row[3 * x] = static_cast<png_byte>(p >> 16);
      row[3 * x + 1] = static_cast<png_byte>(p >> 8);
      row[3 * x + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Flushed here because the deleter's fclose result is not seen.
  return std::fflush(file.get()) == 0;
}

}  // namespace display::headless
