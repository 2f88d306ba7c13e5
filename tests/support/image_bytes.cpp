/*
 * Builds picture files for tests and runs outside programs for them. The small functions append
 * integers to a byte vector or move whole files between memory and disk; the larger writers turn a
 * description struct into calls on libjpeg, libpng or libtiff. Pixels arrive in different ways:
 * JPEG lines and raw sensor values are pulled from callbacks during the writing, PNG rows come
 * ready packed, and a DNG preview is finished JPEG data. An output file that cannot be opened
 * throws std::runtime_error, while a failed read gives an empty result and a failed tool gives
 * false.
 */
#include "image_bytes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <tiffio.h>

extern char** environ;

namespace test_bytes {

// argv starts with the program's name and must not be empty. A program that cannot be started or
// is ended by a signal gives false, just as a nonzero exit code does.
bool RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the spawn; the null pushed after them ends
  // the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Fields are packed from the lowest bit up, behind the FF 0A signature. They take 1 + 2 + 18 + 3 +
// 1 = 25 bits, so four bytes: side 1024 gives FC 1F 20 01. side must be 1 to 262144 (2^18), since
// put does not mask its value and a larger one would spill into the ratio bits.
std::vector<uint8_t> ClaimingJxl(uint32_t side) {
  std::vector<uint8_t> bytes{0xFF, 0x0A};
  uint64_t bits = 0;
  unsigned count = 0;
  auto put = [&](uint64_t value, unsigned n) {
    bits |= value << count;
    count += n;
  };
  put(0, 1);          // not a multiple of 8
  put(2, 2);          // height - 1 in 18 bits
  put(side - 1, 18);
  put(1, 3);          // width by the 1:1 ratio
  put(1, 1);          // all metadata default
  for (unsigned i = 0; i < (count + 7) / 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  bytes.resize(bytes.size() + 64, 0);
  return bytes;
}

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(x & 0xFF);
  v.push_back((x >> 8) & 0xFF);
}

// Low half first, so 0x12345678 is appended as 78 56 34 12; PutBig32 gives 12 34 56 78.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

void PutBig32(std::vector<uint8_t>& v, uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back((x >> shift) & 0xFF);
}

// A fixture that cannot be written would otherwise fail later as a
// confusing load error.
void SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one test covers both the open
  // and the write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy, int quality, const RgbRowFunction& row) {
  JpegOptions options;
  options.quality = quality;
  WriteJpeg(path, cx, cy, options, row);
}

void WriteJpeg(const std::string& path, uint32_t cx, uint32_t cy, const JpegOptions& options,
               const RgbRowFunction& row) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  // The standard handler prints a fatal libjpeg error and exits the process, so such an error
  // never returns to the caller.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = cx;
  cinfo.image_height = cy;
  const int components = options.cmyk ? 4 : 3;
  cinfo.input_components = components;
  cinfo.in_color_space = options.cmyk ? JCS_CMYK : JCS_RGB;
  // Has to follow in_color_space, from which it picks the file's colour space, and precede the
  // quality, restart and progression settings, which it would reset.
  jpeg_set_defaults(&cinfo);  // CMYK gets Adobe's marker, so its samples are stored inverted
  if (options.quality >= 0) jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.restart_in_rows = static_cast<int>(options.restartRows);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are only accepted between jpeg_start_compress and the first scanline.
  if (!options.exif.empty())
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, options.exif.data(), static_cast<unsigned>(options.exif.size()));
  if (!options.icc.empty())
    jpeg_write_icc_profile(&cinfo, options.icc.data(), static_cast<unsigned>(options.icc.size()));
  std::vector<uint8_t> samples(static_cast<size_t>(cx) * components);
  // jpeg_write_scanlines advances next_scanline, which is what hands row its line numbers in
  // order. The buffer is reused, so row must fill every sample or the previous line's values show
  // through.
  while (cinfo.next_scanline < cy) {
    row(cinfo.next_scanline, samples.data());
    // The callback's 0 for no ink becomes the stored 255, and 30 becomes 225.
    if (options.cmyk)
      for (uint8_t& s : samples) s = static_cast<uint8_t>(255 - s);
    JSAMPROW p = samples.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

void WritePng(const std::string& path, const PngSpec& s) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
  if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  if (!s.trnsAlpha.empty())
    png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
  if (s.trnsColor) png_set_tRNS(png, info, nullptr, 0, &s.trns);
  if (!s.icc.empty())
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
  if (s.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  // The value is the encoding exponent, so a picture for a 2.2 display has about 0.45455.
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  if (s.chromaticities.size() == 8) {
    const auto& c = s.chromaticities;
    png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
  }
  // libpng keeps only these pointers, so both the vector and the rows must live until
  // png_write_png returns. There must be one row for each line of height, in plain line order even
  // when interlaced.
  std::vector<png_bytep> pointers;
  for (const auto& row : s.rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_set_rows(png, info, pointers.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// TIFFWriteDirectory ends the current directory and starts a fresh one, so tags belong to
// whichever directory is open when they are set. dngTags runs once, before anything is written,
// and so lands in the first directory with or without a preview.
void WriteDng(const std::string& path, const DngRaw& raw, const DngPreview& preview) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("cannot write " + path);
  auto dngTags = [&] {
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Picmoor Test Camera");
    TIFFSetField(tif, TIFFTAG_MAKE, "Picmoor");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(raw.orientation));
    const float matrix[9] = {0.9f, -0.3f, -0.1f, -0.4f, 1.3f, 0.1f, -0.1f, 0.2f, 0.6f};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    // A neutral grey reads half as much red as green, so white balance multiplies red by 2 and
    // blue by 1 / 0.7, about 1.43.
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  };
  auto rawDirectory = [&] {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, raw.cx);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, raw.cy);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, raw.cy);
    const uint16_t dim[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    // The pattern repeats every two pels: sensor(0, 0) is red, (1, 0) and (0, 1) are green, (1, 1)
    // is blue.
    const uint8_t pattern[4] = {0, 1, 1, 2};  // RGGB
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    // Sensor values are stored unclipped; 4095 is the full scale of 12 bits.
    const uint32_t white = 4095;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(raw.cx);
    for (uint32_t y = 0; y < raw.cy; ++y) {
      for (uint32_t x = 0; x < raw.cx; ++x) row[x] = raw.sensor(x, y);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFWriteDirectory(tif);
  };
  dngTags();
  if (!preview.jpeg.empty()) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, preview.cx);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, preview.cy);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip spans the whole preview because the JPEG is stored as a single piece; cx and cy
    // must match the size inside it.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, preview.cy);
    // This setting belongs to the JPEG codec, so the compression must be set first. 0 keeps
    // libtiff from adding a shared tables tag, as the JPEG carries its own tables.
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    uint64_t subIfd = 0;  // filled in as the sub-directory is written
    // A count of 1 makes libtiff file the next directory written, the raw one, as this directory's
    // child instead of its successor.
    TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
    // The raw call stores the bytes as they are; the normal strip call would compress them again.
    TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(preview.jpeg.data()), static_cast<tmsize_t>(preview.jpeg.size()));
    TIFFWriteDirectory(tif);
  }
  rawDirectory();
  TIFFClose(tif);
}

}  // namespace test_bytes
