/*
 * Builds two kinds of image: whole ones encoded from repeatable noise and written to disk, and
 * byte arrays whose headers claim a size regardless of how many pels follow. WriteImage picks a
 * writer by extension, and each writer takes its rows from RgbRow in order of y. The claiming
 * builders return their bytes and write no file; WriteBmp reuses the BMP one for its header.
 * Nothing is kept between calls, so the same size gives the same pels.
 */
#include "hostile_images.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "image_bytes.h"

namespace hostile {

namespace {

using test_bytes::Put16;
using test_bytes::Put32;
using test_bytes::PutBig32;

// Depends on its arguments alone, and the unsigned products wrap by definition. Bits 13 to 20 of
// the mix become the sample: x = 1, y = 0, channel 0 gives 2654435761 >> 13 = 324027, whose low
// byte is 187.
uint8_t Noise(uint32_t x, uint32_t y, int channel) {
  uint32_t v = x * 2654435761u ^ y * 40503u ^ static_cast<uint32_t>(channel) * 977u;
  return static_cast<uint8_t>(v >> 13);
}

std::vector<uint8_t> RgbRow(uint32_t cx, uint32_t y, int channels) {
  std::vector<uint8_t> row(static_cast<size_t>(cx) * channels);
  for (uint32_t x = 0; x < cx; ++x)
    for (int c = 0; c < channels; ++c) row[static_cast<size_t>(x) * channels + c] = Noise(x, y, c);
  return row;
}

// The length counts the data alone, but the CRC covers the type and the data. The two are
// therefore joined in body first, which also gives an empty chunk such as IEND its CRC.
void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  PutBig32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

void WritePng(const std::string& path, uint32_t cx, uint32_t cy) {
  FILE* f = fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, cx, cy, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The temporary row lives until the end of the full expression, so its pointer holds for the
  // whole call.
  for (uint32_t y = 0; y < cy; ++y) png_write_row(png, RgbRow(cx, y, 3).data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy) {
  test_bytes::WriteJpeg(path, cx, cy, 90, [cx](uint32_t y, uint8_t* rgb) {
    std::vector<uint8_t> row = RgbRow(cx, y, 3);
    std::copy(row.begin(), row.end(), rgb);
  });
}

void WriteTiff(const std::string& path, uint32_t cx, uint32_t cy) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, cx);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, cy);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
  // Rows go in ascending order, as a compressed strip has to be written in sequence.
  for (uint32_t y = 0; y < cy; ++y) TIFFWriteScanline(t, RgbRow(cx, y, 3).data(), y, 0);
  TIFFClose(t);
}

void WriteWebp(const std::string& path, uint32_t cx, uint32_t cy) {
  std::vector<uint8_t> pels;
  for (uint32_t y = 0; y < cy; ++y) {
    std::vector<uint8_t> row = RgbRow(cx, y, 3);
    pels.insert(pels.end(), row.begin(), row.end());
  }
  uint8_t* out = nullptr;
  size_t size = WebPEncodeRGB(pels.data(), static_cast<int>(cx), static_cast<int>(cy), static_cast<int>(cx * 3), 80,
                              &out);
  // The encoder allocated out, so the bytes are copied before WebPFree releases them.
  test_bytes::SaveFile(path, std::vector<uint8_t>(out, out + size));
  WebPFree(out);
}

void WriteGif(const std::string& path, uint32_t cx, uint32_t cy) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  GifColorType colours[256];
  // The table has 256 entries, so every noise byte is a valid index. The third component wraps: i
  // = 37 gives 259, stored as 3.
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                              static_cast<GifByteType>(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, static_cast<int>(cx), static_cast<int>(cy), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(cx), static_cast<int>(cy), false, nullptr);
  for (uint32_t y = 0; y < cy; ++y) {
    std::vector<uint8_t> row = RgbRow(cx, y, 1);
    EGifPutLine(gif, row.data(), static_cast<int>(cx));
  }
  GifFreeMapObject(map);
  EGifCloseFile(gif, &error);
}

void WriteBmp(const std::string& path, uint32_t cx, uint32_t cy) {
  const uint32_t stride = (cx * 3 + 3) & ~3u;
  std::vector<uint8_t> bmp = ClaimingBmp(cx, cy);
  // Cuts off the filler row and keeps the 54 header bytes, so the real rows start at the offset
  // the header names.
  bmp.resize(54);
  for (uint32_t y = 0; y < cy; ++y) {
    std::vector<uint8_t> row = RgbRow(cx, y, 3);
    // Pads with zeros to the stride: a row of 3 pels has 9 bytes and takes 12.
    row.resize(stride);
    bmp.insert(bmp.end(), row.begin(), row.end());
  }
  test_bytes::SaveFile(path, bmp);
}

}  // namespace

void WriteImage(const std::string& path, const std::string& extension, uint32_t cx, uint32_t cy) {
  if (extension == "png") return WritePng(path, cx, cy);
  if (extension == "jpg") return WriteJpeg(path, cx, cy);
  if (extension == "tif") return WriteTiff(path, cx, cy);
  if (extension == "webp") return WriteWebp(path, cx, cy);
  if (extension == "gif") return WriteGif(path, cx, cy);
  if (extension == "bmp") return WriteBmp(path, cx, cy);
  // The match is exact, without a dot and in lower case; anything else throws, so a test cannot go
  // on without its file.
  throw std::invalid_argument("no writer for " + extension);
}

std::vector<uint8_t> ClaimingPng(uint32_t cx, uint32_t cy) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBig32(ihdr, cx);
  PutBig32(ihdr, cy);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});  // 8-bit grey, not interlaced
  PngChunk(png, "IHDR", ihdr);
  // Sixteen rows of zeros: the rest of the image is simply missing.
  std::vector<uint8_t> raw(static_cast<size_t>(cx + 1) * 16, 0);
  // Each raw row is a filter byte of 0 and cx grey samples, so cx = 60000 gives 60001 * 16 =
  // 960016 bytes. The buffer has room for the worst case, and compress2 then reports the length
  // really used.
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(raw.size())));
  uLongf packedSize = static_cast<uLongf>(packed.size());
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  PngChunk(png, "IDAT", packed);
  PngChunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> ClaimingBmp(uint32_t cx, uint32_t cy) {
  const uint32_t stride = (cx * 3 + 3) & ~3u;
  std::vector<uint8_t> bmp = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header. For 1 × 65536 the stride is 4, so
  // the size stored is 54 + 262144 = 262198 while the array returned has 58 bytes.
  Put32(bmp, 54 + stride * cy);
  Put32(bmp, 0);
  Put32(bmp, 54);
  Put32(bmp, 40);
  Put32(bmp, cx);
  Put32(bmp, cy);
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);
  Put32(bmp, stride * cy);
  Put32(bmp, 2835);
  Put32(bmp, 2835);
  Put32(bmp, 0);
  Put32(bmp, 0);
  bmp.resize(bmp.size() + stride, 0x80);
  return bmp;
}

}  // namespace hostile
