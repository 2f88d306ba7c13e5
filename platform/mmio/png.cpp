// PNG through libspng: every colour type and depth, interlaced or not.
// Palette images stay 8-bit indices (transparent entries blended into the
// table); the others become BGR with alpha over pale grey. Rows are decoded
// one at a time into the delivery buffer; their colours (or the table's)
// are brought to the display's through iCCP, sRGB, gAMA and cHRM.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffered_reader.h"
#include "byte_stream.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Deflate never packs more than about 1032 bytes into one.
constexpr uint64_t kMaxInflateRatio = 1032;

bool IdentifyPng(const FileHead& head) {
  return head.bytes.size() >= 8 && std::memcmp(head.bytes.data(), kSignature, 8) == 0;
}

struct SpngContext {
  spng_ctx* ctx = spng_ctx_new(0);
  ~SpngContext() {
    if (ctx) spng_ctx_free(ctx);
  }
};

int ReadSource(spng_ctx*, void* user, void* dest, size_t length) {
  return static_cast<ByteStream*>(user)->Read(dest, length) == length ? 0 : SPNG_IO_EOF;
}

class PngReader : public BufferedReader {
 public:
  PngReader(File file, const ImageFormat& format, const spng_ihdr& ihdr, Conversion conversion)
      : BufferedReader(format, RowStride(format.cx, format.bitCount)),
        file_(std::move(file)),
        ihdr_(ihdr),
        conversion_(std::move(conversion)) {}

  bool Start() {
    if (!context_.ctx) return false;
    spng_set_crc_action(context_.ctx, SPNG_CRC_USE, SPNG_CRC_DISCARD);
    spng_set_image_limits(context_.ctx, kMaxSide, kMaxSide);
    spng_set_chunk_limits(context_.ctx, 64u << 20, 64u << 20);
    return spng_set_png_stream(context_.ctx, ReadSource, &source_) == 0;
  }

 protected:
  void Decode() override {
    // 8-bit rows without a colour key come as the file holds them and are
    // translated once; the rest, and those whose colours must be brought to
    // the display's in a layout other than theirs, go through the library's
    // RGBA.
    const bool paletted = ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED;
    spng_trns trns{};
    const bool colourKey = !paletted && spng_get_trns(context_.ctx, &trns) == 0;
    native_ = paletted || (ihdr_.bit_depth == 8 && !ihdr_.interlace_method && !colourKey &&
                           (!conversion_ || ihdr_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA));
    int fmt = native_ ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    int flags = SPNG_DECODE_PROGRESSIVE | (native_ ? 0 : SPNG_DECODE_TRNS);
    size_t imageBytes = 0;
    if (spng_decoded_image_size(context_.ctx, fmt, &imageBytes) != 0) return;
    if (spng_decode_image(context_.ctx, nullptr, 0, fmt, flags) != 0) return;
    std::vector<uint8_t> row(imageBytes / ihdr_.height);

    // Interlaced passes write their pels at the final places of the row.
    static constexpr uint32_t kStartX[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr uint32_t kStepX[7] = {8, 8, 4, 4, 2, 2, 1};
    // libspng ORs the packed pels of a pass into the row it is given, as if
    // that row held the earlier passes: the shared row starts clear each time.
    const bool packedPasses = ihdr_.interlace_method && paletted && ihdr_.bit_depth < 8;
    for (unsigned n = 0;; ++n) {
      if (n % 16 == 0) dos::Checkpoint();
      spng_row_info info{};
      if (spng_get_row_info(context_.ctx, &info) != 0) return;
      if (packedPasses) std::fill(row.begin(), row.end(), 0);
      int rc = spng_decode_row(context_.ctx, row.data(), row.size());
      if (rc != 0 && rc != SPNG_EOI) return;
      uint32_t start = 0, step = 1;
      if (ihdr_.interlace_method) {
        start = kStartX[info.pass];
        step = kStepX[info.pass];
      }
      // Before alpha puts pale grey in, which is the display's already.
      if (!paletted && conversion_) conversion_.Convert(row.data(), row.data(), ihdr_.width);
      Translate(row.data(), TopRow(info.row_num), start, step);
      MarkTopRow(info.row_num);
      if (rc == SPNG_EOI) return;
    }
  }

 private:
  // The one place where a decoded row becomes a translated one.
  void Translate(const uint8_t* in, uint8_t* out, uint32_t start, uint32_t step) {
    uint32_t width = ihdr_.width;
    if (ihdr_.color_type == SPNG_COLOR_TYPE_INDEXED) {
      TranslateIndices(in, out, start, step);
      return;
    }
    if (!native_) {
      if (step == 1) {
        RgbaRowToBgr(in, out, width);
        return;
      }
      for (uint32_t x = start; x < width; x += step) RgbaRowToBgr(in + 4 * x, out + 3 * x, 1);
      return;
    }
    switch (ihdr_.color_type) {
      case SPNG_COLOR_TYPE_GRAYSCALE:
        for (uint32_t x = 0; x < width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
        break;
      case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
        for (uint32_t x = 0; x < width; ++x, in += 2, out += 3) out[0] = out[1] = out[2] = OverPaleGray(in[0], in[1]);
        break;
      case SPNG_COLOR_TYPE_TRUECOLOR:
        RgbRowToBgr(in, out, width);
        break;
      default:
        RgbaRowToBgr(in, out, width);
        break;
    }
  }

  void TranslateIndices(const uint8_t* in, uint8_t* out, uint32_t start, uint32_t step) {
    uint32_t width = ihdr_.width;
    unsigned depth = ihdr_.bit_depth;
    if (depth == 8 && step == 1) {
      std::memcpy(out, in, width);
      return;
    }
    unsigned perByte = 8 / depth;
    unsigned mask = (1u << depth) - 1;
    for (uint32_t x = start; x < width; x += step) {
      if (depth == 8) {
        out[x] = in[x];
      } else {
        unsigned shift = 8 - depth * (x % perByte + 1);
        out[x] = static_cast<uint8_t>((in[x / perByte] >> shift) & mask);
      }
    }
  }

  File file_;
  spng_ihdr ihdr_;
  Conversion conversion_;
  SpngContext context_;
  ByteStream source_{file_};
  bool native_ = false;
};

unsigned Channels(uint8_t colorType) {
  switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_INDEXED: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
  }
}

// An embedded profile first, then the sRGB chunk, then gamma and primaries.
FileColour ColourOf(spng_ctx* ctx) {
  FileColour colour;
  spng_iccp iccp{};
  if (spng_get_iccp(ctx, &iccp) == 0 && iccp.profile) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(iccp.profile);
    colour.icc.assign(bytes, bytes + iccp.profile_len);
    return colour;
  }
  uint8_t intent = 0;
  colour.srgb = spng_get_srgb(ctx, &intent) == 0;
  double gamma = 0;
  if (spng_get_gama(ctx, &gamma) == 0 && gamma > 0) colour.gamma = gamma;
  spng_chrm c{};
  if (spng_get_chrm(ctx, &c) == 0)
    colour.primaries = FileColour::Chromaticities{c.white_point_x, c.white_point_y, c.red_x,  c.red_y,
                                                  c.green_x,       c.green_y,       c.blue_x, c.blue_y};
  return colour;
}

std::unique_ptr<ImageReader> OpenPng(File file) {
  // The header is read by a context of its own, so that the reader's one
  // starts again at the signature.
  spng_ihdr ihdr{};
  ImageFormat format;
  Conversion conversion;
  {
    SpngContext probe;
    ByteStream source(file);
    if (!probe.ctx || spng_set_png_stream(probe.ctx, ReadSource, &source) != 0) return nullptr;
    spng_set_image_limits(probe.ctx, kMaxSide, kMaxSide);
    spng_set_chunk_limits(probe.ctx, 64u << 20, 64u << 20);
    spng_set_crc_action(probe.ctx, SPNG_CRC_USE, SPNG_CRC_DISCARD);
    if (spng_get_ihdr(probe.ctx, &ihdr) != 0) return nullptr;

    // A header may claim any size: the bitmap must fit in memory, and the
    // file must be big enough to hold that much compressed data.
    uint64_t rowBytes = (static_cast<uint64_t>(ihdr.width) * Channels(ihdr.color_type) * ihdr.bit_depth + 7) / 8;
    uint64_t filtered = (rowBytes + 1) * ihdr.height;
    if (filtered > file.Size() * kMaxInflateRatio + 65536) return nullptr;
    format.cx = ihdr.width;
    format.cy = ihdr.height;
    const bool paletted = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    conversion = Conversion::For(ColourOf(probe.ctx), paletted ? PelLayout::Bgr : PelLayout::Rgba);
    if (paletted) {
      spng_plte plte{};
      if (spng_get_plte(probe.ctx, &plte) != 0) return nullptr;
      spng_trns trns{};
      bool hasTrns = spng_get_trns(probe.ctx, &trns) == 0;
      format.bitCount = 8;
      format.colorsUsed = plte.n_entries;
      for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
        const spng_plte_entry& e = plte.entries[i];
        format.palette[i] = RGB2{e.blue, e.green, e.red, 0};
      }
      conversion.ConvertPalette(format.palette, format.colorsUsed);
      for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
        RGB2& e = format.palette[i];
        unsigned alpha = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
        e = RGB2{OverPaleGray(e.bBlue, alpha), OverPaleGray(e.bGreen, alpha), OverPaleGray(e.bRed, alpha), 0};
      }
    }
    if (!ImageFits(format.cx, format.cy, format.bitCount / 8)) return nullptr;
  }
  auto reader = std::make_unique<PngReader>(std::move(file), format, ihdr, std::move(conversion));
  if (!reader->Start()) return nullptr;
  return reader;
}

}  // namespace

const IOProc kPngProc{
    mmioFOURCC('P', 'N', 'G', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "PNG",
    IdentifyPng, OpenPng,
};

}  // namespace mmio
