/*
 * Decodes a PNG file into packed 0xRRGGBB values for tests to compare. libpng is told to convert
 * the stored format to 8-bit RGB first, so the pixel loop handles just one layout.
 */
#include <png.h>

#include <cstdio>
#include <memory>

#include "driver_session.h"

bool ReadPng(const std::string& path, std::vector<uint32_t>& pels, int& width, int& height) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // libpng reports errors by jumping back here, so a damaged file ends in false, perhaps with the
  // outputs already changed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  // Whatever was written, read it as 8-bit RGB.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  // Must follow the transforms and precede png_get_rowbytes, which then gives the converted row's
  // size.
  png_read_update_info(png, info);
  width = static_cast<int>(png_get_image_width(png, info));
  height = static_cast<int>(png_get_image_height(png, info));
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  pels.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    // Bytes 12 34 56 (hex) become 0x123456.
    for (int x = 0; x < width; ++x)
      pels[static_cast<size_t>(y) * width + x] =
          (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}
