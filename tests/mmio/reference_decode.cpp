/*
 * Brings the image files of outside tools into one plain form and measures how far an mmio load is
 * from it. PNM is parsed by hand and PNG goes through libpng's simplified API; both readers fill
 * the same Rgba, whose pels count only when the reader returned true. The comparison blends the
 * reference over pale grey first, since a loaded pel carries no alpha, and reads the load from the
 * top to match the reference's row order.
 */
#include "reference_decode.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace mmio_test {

bool ReadPnm(const std::string& path, Rgba& out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  unsigned depth = 3, maxval = 255;
  if (magic == "P6") {
    in >> out.width >> out.height >> maxval;
    // One byte of white space ends the header; skipping more could eat samples that look like
    // spaces.
    in.get();
  } else if (magic == "P7") {
    std::string line, key;
    while (std::getline(in, line) && line != "ENDHDR") {
      std::istringstream fields(line);
      fields >> key;
      if (key == "WIDTH") fields >> out.width;
      if (key == "HEIGHT") fields >> out.height;
      if (key == "DEPTH") fields >> depth;
      if (key == "MAXVAL") fields >> maxval;
    }
  } else {
    return false;
  }
  if (!in || depth < 1 || depth > 4 || maxval == 0 || maxval > 65535) return false;
  const unsigned sampleBytes = maxval > 255 ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(out.width) * out.height * depth * sampleBytes);
  if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return false;
  out.pels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (size_t i = 0; i < static_cast<size_t>(out.width) * out.height; ++i) {
    // Alpha starts out opaque for files that have none.
    unsigned s[4] = {0, 0, 0, maxval};
    for (unsigned c = 0; c < depth; ++c) {
      size_t at = (i * depth + c) * sampleBytes;
      // 16-bit samples have the high byte first: 0x12 0x34 is 0x1234.
      s[c] = sampleBytes == 2 ? raw[at] << 8 | raw[at + 1] : raw[at];
    }
    if (depth <= 2) {  // grey, grey and alpha
      // Alpha is moved first, before the grey is copied over it.
      if (depth == 2) s[3] = s[1];
      s[1] = s[2] = s[0];
    }
    // Scaled to 255 and rounded to the nearest: 32768 of 65535 becomes 128.
    for (unsigned c = 0; c < 4; ++c) out.pels[i * 4 + c] = static_cast<uint8_t>((s[c] * 255 + maxval / 2) / maxval);
  }
  return true;
}

bool ReadPngRgba(const std::string& path, Rgba& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Tools write 16-bit samples sRGB-encoded like 8-bit ones; libpng would
  // otherwise take them for linear light.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.pels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

int MaxDifference(const Loaded& img, const Rgba& reference) {
  if (!img.header || img.Width() != reference.width || img.Height() != reference.height ||
      img.rows.size() != reference.height)
    return -1;
  int worst = 0;
  for (uint32_t y = 0; y < reference.height; ++y) {
    for (uint32_t x = 0; x < reference.width; ++x) {
      const uint8_t* p = &reference.pels[(static_cast<size_t>(y) * reference.width + x) * 4];
      const unsigned a = p[3];
      // Blends with rounding: v = 0 at alpha 128 gives (204 * 127 + 127) / 255 = 102. One
      // background byte serves the three channels, as they are equal.
      auto over = [a](unsigned v) { return static_cast<int>((v * a + kPaleGray.b * (255 - a) + 127) / 255); };
      Bgr got = img.PelFromTop(x, y);
      worst = std::max({worst, std::abs(got.r - over(p[0])), std::abs(got.g - over(p[1])), std::abs(got.b - over(p[2]))});
    }
  }
  return worst;
}

}  // namespace mmio_test
