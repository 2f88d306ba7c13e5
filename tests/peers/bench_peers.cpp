// Picmoor against the peers, format by format: the same photo-like files
// decoded by the libraries other Linux viewers use (gdk-pixbuf, Imlib2,
// Qt's image reader, libvips, whichever were found at build time), by the
// codecs called directly, and by Picmoor from selection to reply through
// the driver (the real executable on the headless display). All of them
// alternate within each round; medians and their ratios are printed, with
// the peak memory of Picmoor's first load against its 32-bit bitmap.
//
//   bench_peers [rounds [word]]   (word: only the formats whose name has it;
//                                  PICMOOR_BENCH_EXE: another picmoor to run)
// Qt first: Imlib2 brings in X11, whose macros Qt's headers refuse.
#if HAVE_QT
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#endif

#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <spng.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/encode.h>

#if HAVE_VIPS
#include <vips/vips.h>
#endif
#if HAVE_PIXBUF
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif
#if HAVE_IMLIB2
#include <Imlib2.h>
#endif

#include "driver_session.h"
#include "image_bytes.h"

namespace fs = std::filesystem;

namespace {

struct Image {
  // Rows run from the top, three bytes per pixel with no padding; the writers compute their row
  // addresses from this.
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// ---- Test images: a smooth fractal landscape of colour under fine noise,
// the same on every run.

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  // The unsigned products wrap around, which is well defined and gives the same values on every
  // machine.
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Value noise in octaves, 0..1, sampled on a coarse grid.
std::vector<float> Fractal(uint32_t cols, uint32_t rows, uint32_t seed) {
  std::vector<float> grid(static_cast<size_t>(cols) * rows, 0.0f);
  float amplitude = 0.5f;
  // Six octaves, with cells of 64, 32, 16, 8, 4 and 2. The amplitudes start at 0.5 and shrink by
  // 0.55, adding up to about 1.08, so a sum slightly above 1 is possible; the clamp in PhotoLike
  // takes care of it.
  for (uint32_t cell = 64; cell >= 2; cell /= 2, amplitude *= 0.55f) {
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < cols; ++x) {
        uint32_t gx = x / cell, gy = y / cell;
        float fx = float(x % cell) / cell, fy = float(y % cell) / cell;
        // The low 16 bits become a value from 0 to 1 for a cell corner. Adding cell to the seed
        // gives each octave of a field its own pattern.
        auto at = [&](uint32_t a, uint32_t b) { return float(Hash(a, b, seed + cell) & 0xFFFF) / 65535.0f; };
        // Blends the four corners around the point, first along x and then along y, so
        // neighbouring cells meet without a step.
        float top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
        float bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
        grid[static_cast<size_t>(y) * cols + x] += amplitude * (top * (1 - fy) + bottom * fy);
      }
  }
  return grid;
}

Image PhotoLike(uint32_t width, uint32_t height) {
  Image img{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  constexpr uint32_t kCoarse = 8;
  // The interpolation reads one grid point past the current one. At width 6000 the last pixel uses
  // columns 749 and 750 of 752; the spare also covers widths that are not multiples of 8.
  const uint32_t cols = width / kCoarse + 2, rows = height / kCoarse + 2;
  std::vector<float> fields[3] = {Fractal(cols, rows, 1), Fractal(cols, rows, 2), Fractal(cols, rows, 3)};
  // One sequence runs through all pixels and channels, so changing the order of the loops would
  // change the picture.
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* out = &img.rgb[static_cast<size_t>(y) * width * 3];
    const uint32_t gy = y / kCoarse;
    const float fy = float(y % kCoarse) / kCoarse;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      const uint32_t gx = x / kCoarse;
      const float fx = float(x % kCoarse) / kCoarse;
      for (int c = 0; c < 3; ++c) {
        const std::vector<float>& f = fields[c];
        auto at = [&](uint32_t a, uint32_t b) { return f[static_cast<size_t>(b) * cols + a]; };
        float v = (at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx) * (1 - fy) +
                  (at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx) * fy;
        // Red grows from left to right, green from top to bottom, and blue fades from left to
        // right.
        float gradient = c == 0 ? float(x) / width : c == 1 ? float(y) / height : 1.0f - float(x) / width;
        noise = noise * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat quickly. 0 to 255
        // becomes about -10 to +10.
        float grain = float(int(noise >> 24) - 128) / 128.0f * 10.0f;
        // The sum can pass 255 or fall below 0, and without the clamp the conversion to a byte
        // would not be defined.
        out[c] = static_cast<uint8_t>(std::clamp(v * 200.0f + gradient * 60.0f + grain, 0.0f, 255.0f));
      }
    }
  }
  return img;
}

// ---- Writers

// Quality 90; restart markers after each MCU row, as cameras write them.
void WriteJpeg(const Image& img, const std::string& path, bool restarts, bool progressive) {
  test_bytes::JpegOptions options;
  options.quality = 90;
  // A restart marker resets the entropy decoder's state, so the stretches between markers can be
  // decoded independently.
  options.restartRows = restarts ? 1 : 0;
  options.progressive = progressive;
  test_bytes::WriteJpeg(path, img.width, img.height, options, [&img](uint32_t y, uint8_t* rgb) {
    std::memcpy(rgb, &img.rgb[static_cast<size_t>(y) * img.width * 3], img.width * 3);
  });
}

void WritePng(const Image& img, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGB;
  // A row stride of 0 tells libpng that the rows are packed, as Image keeps them.
  png_image_write_to_file(&image, path.c_str(), 0, img.rgb.data(), 0, nullptr);
}

void WriteWebp(const Image& img, const std::string& path) {
  uint8_t* out = nullptr;
  size_t size = WebPEncodeRGB(img.rgb.data(), int(img.width), int(img.height), int(img.width * 3), 80, &out);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
  // The encoder allocated this buffer, so libwebp's own function frees it.
  WebPFree(out);
}

void WriteTiff(const Image& img, const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The predictor tag belongs to the LZW codec and is known only once the compression has been
  // set.
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The default strip size is worked out from the width, sample size and sample count, so those
  // tags have to be set first.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  for (uint32_t y = 0; y < img.height; ++y)
    TIFFWriteScanline(tif, const_cast<uint8_t*>(&img.rgb[static_cast<size_t>(y) * img.width * 3]), y, 0);
  TIFFClose(tif);
}

// A 6 × 7 × 6 colour cube, ordered dithering.
void WriteGif(const Image& img, const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  // A GIF colour table has a power of two entries, so 256 are made and the last 4 stay unused.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  // Entry i is red × 42 + green × 6 + blue, the formula used for the pixels below. Entry 100 has
  // levels 2, 2 and 4, which are the colour 102, 85, 204.
  for (int i = 0; i < 252; ++i)
    map->Colors[i] = GifColorType{uint8_t(i / 42 * 51), uint8_t(i / 6 % 7 * 255 / 6), uint8_t(i % 6 * 51)};
  EGifPutScreenDesc(gif, int(img.width), int(img.height), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, int(img.width), int(img.height), false, nullptr);
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  std::vector<GifPixelType> line(img.width);
  for (uint32_t y = 0; y < img.height; ++y) {
    const uint8_t* in = &img.rgb[static_cast<size_t>(y) * img.width * 3];
    for (uint32_t x = 0; x < img.width; ++x, in += 3) {
      // The threshold runs from 0.03 to 0.97 over each 4 × 4 block.
      float d = (kBayer[y % 4][x % 4] + 0.5f) / 16.0f;
      // The two halves cancel, so this is the level plus the threshold, rounded down. A red of 100
      // is level 1.96: it becomes 1 at the lowest threshold and 2 at the other 15, which keeps the
      // average close to the original.
      int r = std::min(5, int(in[0] / 51.0f + d - 0.5f + 0.5f));
      int g = std::min(6, int(in[1] * 6 / 255.0f + d - 0.5f + 0.5f));
      int b = std::min(5, int(in[2] / 51.0f + d - 0.5f + 0.5f));
      line[x] = static_cast<GifPixelType>(std::max(0, r) * 42 + std::max(0, g) * 6 + std::max(0, b));
    }
    EGifPutLine(gif, line.data(), int(img.width));
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

// ---- Decoders. Each reads the file itself and decodes the whole image;
// false when it could not.

using Decode = std::function<bool(const std::string&)>;

struct Decoder {
  std::string name;
  bool peer;  // a viewer's library, not the codec itself
  Decode decode;
};

bool TurboJpeg(const std::string& path) {
  std::vector<uint8_t> data = test_bytes::ReadFile(path);
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, sub = 0, space = 0;
  bool ok = tjDecompressHeader3(tj, data.data(), data.size(), &width, &height, &sub, &space) == 0;
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(width) * height * 3]);
  // The header supplied the buffer's size, and the && skips the decode when reading the header
  // failed. The handle is destroyed either way.
  ok = ok && tjDecompress2(tj, data.data(), data.size(), out.get(), width, 0, height, TJPF_BGR, 0) == 0;
  tjDestroy(tj);
  return ok;
}

bool LibPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read, because that call fills in the file's own format; PNG_IMAGE_SIZE
  // below depends on the choice.
  image.format = PNG_FORMAT_BGR;
  std::unique_ptr<uint8_t[]> out(new uint8_t[PNG_IMAGE_SIZE(image)]);
  bool ok = png_image_finish_read(&image, nullptr, out.get(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

bool LibSpng(const std::string& path) {
  std::vector<uint8_t> data = test_bytes::ReadFile(path);
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, data.data(), data.size());
  size_t size = 0;
  // The size depends on the output format, so the same format has to go to the decode call.
  bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0;
  std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
  ok = ok && spng_decode_image(ctx, out.get(), size, SPNG_FMT_RGB8, 0) == 0;
  spng_ctx_free(ctx);
  return ok;
}

bool LibWebp(const std::string& path) {
  std::vector<uint8_t> data = test_bytes::ReadFile(path);
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  config.output.colorspace = MODE_BGR;
  // No output buffer was supplied, so the decoder allocates one and WebPFreeDecBuffer releases it.
  bool ok = WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);
  return ok;
}

bool LibTiffRgba(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  std::unique_ptr<uint32_t[]> out(new uint32_t[static_cast<size_t>(width) * height]);
  // Converts everything to 32-bit pixels with the top row first, so this measures more work than
  // LibTiffStrips does.
  bool ok = TIFFReadRGBAImageOriented(tif, width, height, out.get(), ORIENTATION_TOPLEFT, 0) != 0;
  TIFFClose(tif);
  return ok;
}

bool LibTiffStrips(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  const tmsize_t strip = TIFFStripSize(tif);
  const uint32_t strips = TIFFNumberOfStrips(tif);
  std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(strip) * strips]);
  bool ok = true;
  // Only decompresses, with no change of pixel format. Each strip gets a full-size slot though the
  // last may be shorter, and -1 asks for the whole strip.
  for (uint32_t s = 0; s < strips && ok; ++s) ok = TIFFReadEncodedStrip(tif, s, out.get() + s * strip, -1) >= 0;
  TIFFClose(tif);
  return ok;
}

bool Giflib(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  // Reads all the file's images into memory as palette indices; no conversion to colours is
  // included in the time.
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  DGifCloseFile(gif, &error);
  return ok;
}

#if HAVE_VIPS
bool Vips(const std::string& path) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (!image) return false;
  size_t size = 0;
  // Opening the file reads little more than the header, since libvips works on demand. Writing to
  // memory is what forces the whole decode.
  void* pels = vips_image_write_to_memory(image, &size);
  g_object_unref(image);
  g_free(pels);
  return pels != nullptr;
}
#endif

#if HAVE_IMLIB2
bool Imlib2(const std::string& path) {
  // The plain load call may put off decoding and may answer from the cache, and either would spoil
  // the timing.
  Imlib_Image image = imlib_load_image_immediately_without_cache(path.c_str());
  if (!image) return false;
  imlib_context_set_image(image);
  bool ok = imlib_image_get_data_for_reading_only() != nullptr;
  // Works on the context's current image, so imlib_context_set_image must come first.
  imlib_free_image_and_decache();
  return ok;
}
#endif

#if HAVE_PIXBUF
bool Pixbuf(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  if (!pixbuf) return false;
  g_object_unref(pixbuf);
  return true;
}
#endif

#if HAVE_QT
bool QtReader(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  QImage image = reader.read();
  return !image.isNull();
}
#endif

std::vector<Decoder> Peers() {
  std::vector<Decoder> peers;
#if HAVE_PIXBUF
  peers.push_back({"gdk-pixbuf", true, Pixbuf});
#endif
#if HAVE_IMLIB2
  peers.push_back({"Imlib2", true, Imlib2});
#endif
#if HAVE_QT
  peers.push_back({"Qt", true, QtReader});
#endif
#if HAVE_VIPS
  peers.push_back({"libvips", true, Vips});
#endif
  return peers;
}

// ---- Picmoor through the driver, on a folder holding two copies of the
// file, so that each selection moves to the other and loads it.

long StatusKb(int pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  // Also the answer when the process is gone or pid is -1, since the file then cannot be opened.
  return 0;
}

class Picmoor {
 public:
  Picmoor(const fs::path& root, const std::string& folder) {
    // This copy lies in the run's own temporary folder, so its path tells FindPid this run's
    // process from another installed one.
    const fs::path exe = root / "bin" / "picmoor";
    DriverOptions options;
    options.exe = exe.string();
    options.args = {"C:\\" + folder};
    options.env = {{"PICMOOR_DRIVES", "C=" + root.string()},
                   {"PICMOOR_PROFILE", (root / "profile.json").string()},
                   {"XDG_CONFIG_HOME", (root / "config").string()}};
    options.cwd = root.string();
    session_ = std::make_unique<DriverSession>(options);
    // Each try first waits for the driver's answer, then looks for the process. pid_ stays -1 if
    // 100 tries do not find it.
    for (int tries = 0; tries < 100 && pid_ < 0; ++tries) {
      session_->Send("wait 30000");
      pid_ = FindPid(exe);
    }
  }
  int Pid() const { return pid_; }

  // Moves the selection to the other file; seconds until the answer.
  double Select() {
    auto start = std::chrono::steady_clock::now();
    // The keys go Home, Down, Up, Down and so on. Home settles on the first file, so each later
    // key lands on the other one and makes the program load it.
    session_->Send(first_ ? "key Home" : down_ ? "key Down" : "key Up");
    std::string answer = session_->Send("wait 60000");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!first_) down_ = !down_;
    first_ = false;
    // One bad answer keeps ok_ false for good, so main needs to ask only once after the rounds.
    ok_ = ok_ && answer.rfind("ok", 0) == 0;
    return took.count();
  }
  bool Ok() const { return ok_; }

 private:
  static int FindPid(const fs::path& exe) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code ec;
      // Entries without a readable exe link set ec and are passed over. /proc/self leads to the
      // benchmark itself, so a match is a numbered folder and stoi can read its name. The first
      // match wins, so two live copies could not be told apart.
      if (fs::read_symlink(entry.path() / "exe", ec) == exe && !ec) return std::stoi(entry.path().filename().string());
    }
    return -1;
  }

  std::unique_ptr<DriverSession> session_;
  int pid_ = -1;
  bool first_ = true;
  bool down_ = true;
  bool ok_ = true;
};

// ---- The run

struct Format {
  std::string name;
  // Must begin with a letter other than b: main names the second copy by changing the first letter
  // to b.
  std::string file;
  uint32_t width, height;
  std::vector<Decoder> codecs;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The mean of the middle two for an even count: 1, 2, 4, 9 gives 3. The vector is taken by value
  // because sorting reorders it.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Upper limits for the two printed ratios, time against the fastest peer and memory against the
// bitmap. They are only printed and do not affect the exit code.
struct Targets {
  double vsPeer;
  double memory;
};

Targets TargetsFor(const std::string& format) {
  // These names must match the table in main exactly, or the format falls through to the default
  // limits.
  if (format == "progressive JPEG") return {1.0, 1.5};
  if (format == "baseline JPEG" || format == "GIF") return {1.0, 1.1};
  return {0.95, 1.1};
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1 round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  // An empty word is found in every name, so all formats run by default.
  const std::string only = argc > 2 ? argv[2] : "";
#if HAVE_QT
  // The final 0 keeps a platform that the caller has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt keeps a reference to this count, so it has to outlive the application object.
  int qtArgc = 1;
  QGuiApplication qt(qtArgc, argv);
  // Lifts Qt's limit on the memory of one image, so that large pictures are not refused.
  QImageReader::setAllocationLimit(0);
#endif
#if HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  // Without this, libvips could answer later rounds from its cache of operations instead of
  // decoding again.
  vips_cache_set_max(0);
#endif

  char tmpl[] = "/tmp/picmoor-bench-peers-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  fs::create_directories(root / "bin");
  fs::create_directories(root / "config");
  const char* other = std::getenv("PICMOOR_BENCH_EXE");
  fs::copy_file(other ? other : PICMOOR_EXE, root / "bin" / "picmoor");
  std::ofstream(root / "bin" / "picmoor.cfg") << "Written by the benchmark.\n; settings\nNormal\nWPS\n; masks\n*.*\n"
                                                  "; object programs\n; folder programs\n";

  std::printf("making the test images (24 MP; GIF 8 MP)...\n");
  std::fflush(stdout);
  const Image photo = PhotoLike(6000, 4000);
  const Image small = PhotoLike(3456, 2304);
  std::vector<Format> formats = {
      {"baseline JPEG", "a.jpg", 6000, 4000, {{"TurboJPEG", false, TurboJpeg}}},
      {"JPEG with restart markers", "a.jpg", 6000, 4000, {{"TurboJPEG", false, TurboJpeg}}},
      {"progressive JPEG", "a.jpg", 6000, 4000, {{"TurboJPEG", false, TurboJpeg}}},
      {"PNG", "a.png", 6000, 4000, {{"libpng", false, LibPng}, {"libspng", false, LibSpng}}},
      {"lossy WebP", "a.webp", 6000, 4000, {{"libwebp", false, LibWebp}}},
      {"TIFF (LZW)", "a.tif", 6000, 4000,
       {{"libtiff RGBA", false, LibTiffRgba}, {"libtiff strips", false, LibTiffStrips}}},
      {"GIF", "a.gif", 3456, 2304, {{"giflib", false, Giflib}}},
  };
  for (size_t i = 0; i < formats.size(); ++i) {
    const fs::path folder = root / ("f" + std::to_string(i));
    fs::create_directories(folder);
    const std::string path = (folder / formats[i].file).string();
    // The case numbers are positions in the table above, so an entry added or moved there needs
    // the same change here. The sizes in the table also have to match the image written.
    switch (i) {
      case 0: WriteJpeg(photo, path, false, false); break;
      case 1: WriteJpeg(photo, path, true, false); break;
      case 2: WriteJpeg(photo, path, false, true); break;
      case 3: WritePng(photo, path); break;
      case 4: WriteWebp(photo, path); break;
      case 5: WriteTiff(photo, path); break;
      case 6: WriteGif(small, path); break;
    }
    std::string copy = formats[i].file;
    copy[0] = 'b';
    fs::copy_file(path, folder / copy);
  }

  bool allOk = true;
  // The processors this run may use, which taskset narrows, not the machine's.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  sched_getaffinity(0, sizeof usable, &usable);
  std::printf("\n%d rounds, medians in ms; ratios of medians (one run, %d processors)\n", rounds,
              CPU_COUNT(&usable));
  for (size_t i = 0; i < formats.size(); ++i) {
    const Format& format = formats[i];
    if (format.name.find(only) == std::string::npos) continue;
    const std::string folder = "f" + std::to_string(i);
    const std::string path = (root / folder / format.file).string();
    std::vector<Decoder> decoders = format.codecs;
    // The trial decode is outside the timed rounds. Codecs get no such trial, so one that fails
    // shows up as a failure of the run.
    for (const Decoder& peer : Peers())
      if (peer.decode(path)) decoders.push_back(peer);  // a peer that cannot read the format is left out

    // Peak memory of the first load of a fresh program.
    double memory = 0;
    {
      Picmoor fresh(root, folder);
      // Writing 5 resets the process's peak resident size to its present size. Otherwise VmHWM
      // could still show a peak from start-up.
      std::ofstream("/proc/" + std::to_string(fresh.Pid()) + "/clear_refs") << "5";
      long before = StatusKb(fresh.Pid(), "VmRSS:");
      fresh.Select();
      long peak = StatusKb(fresh.Pid(), "VmHWM:");
      // Growth in bytes over four bytes per pixel. At 6000 × 4000 the bitmap is 96,000,000 bytes,
      // so a growth of 103,125 kB gives 1.10.
      memory = (peak - before) * 1024.0 / (4.0 * format.width * format.height);
    }

    Picmoor program(root, folder);
    program.Select();  // the first load, and the page cache, warmed
    std::map<std::string, std::vector<double>> times;
    for (int r = 0; r < rounds; ++r) {
      for (size_t k = 0; k <= decoders.size(); ++k) {
        // Each round starts one place later, so no decoder always runs first. With three decoders
        // the orders are 0 1 2 3, then 1 2 3 0; the last index stands for the program itself.
        size_t which = (k + static_cast<size_t>(r)) % (decoders.size() + 1);
        if (which == decoders.size()) {
          times["Picmoor"].push_back(program.Select());
          continue;
        }
        auto start = std::chrono::steady_clock::now();
        bool ok = decoders[which].decode(path);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The time of a failed decode is still recorded, but the run ends with exit code 1.
        if (!ok) allOk = false;
        times[decoders[which].name].push_back(took.count());
      }
    }
    if (!program.Ok()) allOk = false;

    const double picmoor = Median(times["Picmoor"]);
    // 0 means none found yet; if it stays 0, the matching ratio line is left out, which also
    // avoids a division by zero.
    double fastestPeer = 0, fastestCodec = 0;
    std::string peerName, codecName;
    std::printf("\n%s (%u x %u)\n", format.name.c_str(), format.width, format.height);
    std::printf("  %-28s %8.1f\n", "Picmoor, selection to reply", picmoor * 1e3);
    for (const Decoder& d : decoders) {
      double m = Median(times[d.name]);
      std::printf("  %-28s %8.1f\n", d.name.c_str(), m * 1e3);
      // The reference picks which of the two running minimums this decoder competes in.
      double& fastest = d.peer ? fastestPeer : fastestCodec;
      if (fastest == 0 || m < fastest) {
        fastest = m;
        (d.peer ? peerName : codecName) = d.name;
      }
    }
    const Targets targets = TargetsFor(format.name);
    if (fastestPeer > 0)
      std::printf("  Picmoor / fastest peer (%s): %.2f (target <= %.2f)\n", peerName.c_str(), picmoor / fastestPeer,
                  targets.vsPeer);
    if (fastestCodec > 0)
      std::printf("  Picmoor / fastest codec alone (%s): %.2f\n", codecName.c_str(), picmoor / fastestCodec);
    // Relies on this format listing a codec named exactly "TurboJPEG", since the times are looked
    // up by name.
    if (format.name == "JPEG with restart markers")
      std::printf("  Picmoor / TurboJPEG single-threaded: %.2f (target <= 0.50)\n",
                  picmoor / Median(times["TurboJPEG"]));
    std::printf("  peak memory of a load / 32-bit bitmap: %.2f (target <= %.2f)\n", memory, targets.memory);
    std::fflush(stdout);
  }

  fs::remove_all(root);
  if (!allOk) std::printf("\nsome decodes failed\n");
  // Reports only failed decodes or driver answers; a missed target still returns 0.
  return allOk ? 0 : 1;
}
