// PNG through libspng: every colour type and depth, interlaced or not.
// Palette images stay 8-bit indices (transparent entries blended into the
// table); the others become BGR with alpha over pale grey. Rows are decoded
// one at a time into the delivery buffer; their colours (or the table's)
// are brought to the display's through iCCP, sRGB, gAMA and cHRM.
//
// Rows that come as the file holds them (8-bit and palette images, not
// interlaced) skip the library's row loop: zlib inflates the image data on
// the reading thread while a helper thread, a few rows behind, undoes the
// row filters and translates the rows, so that inflating, the one step
// that cannot be shared, is all the reading thread does.
#include <pthread.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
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

unsigned Channels(uint8_t colorType) {
  switch (colorType) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_INDEXED: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    default: return 4;
  }
}

// Bytes of one row as the file packs it, without its filter byte.
size_t PackedRowBytes(const spng_ihdr& ihdr) {
  return (static_cast<size_t>(ihdr.width) * Channels(ihdr.color_type) * ihdr.bit_depth + 7) / 8;
}

uint32_t BigEndian32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// The data of the file's IDAT chunks, one after the other, as one stream.
class ImageData {
 public:
  // CRCs go unchecked, as the library is told to for the image data.
  explicit ImageData(const File& file) : stream_(file, 8) {
    while (NextChunk()) {
      if (idat_) return;
      stream_.Seek(stream_.Position() + left_ + 4);
    }
  }

  // Up to n bytes of image data; 0 at its end.
  size_t Read(uint8_t* out, size_t n) {
    while (left_ == 0) {
      if (!idat_) return 0;
      stream_.Seek(stream_.Position() + 4);  // the CRC
      if (!NextChunk() || !idat_) {
        idat_ = false;
        return 0;
      }
    }
    size_t got = stream_.Read(out, std::min<size_t>(n, left_));
    left_ = got ? left_ - static_cast<uint32_t>(got) : 0;
    if (!got) idat_ = false;
    return got;
  }

 private:
  // False at the end of the file or at a length PNG does not allow.
  bool NextChunk() {
    uint8_t head[8];
    idat_ = false;
    left_ = 0;
    if (stream_.Read(head, 8) != 8 || BigEndian32(head) > 0x7FFFFFFF) return false;
    left_ = BigEndian32(head);
    idat_ = std::memcmp(head + 4, "IDAT", 4) == 0;
    return true;
  }

  ByteStream stream_;
  bool idat_ = false;  // in an IDAT chunk, left_ bytes of it unread
  uint32_t left_ = 0;
};

// Undoes one of PNG's row filters: `in` holds the filtered bytes of a row,
// `prior` the row above as it was before filtering (zeros for the first),
// `bpp` the bytes of a whole pel (1 for depths below 8). False for a filter
// type that does not exist.
bool Unfilter(uint8_t type, const uint8_t* in, const uint8_t* prior, uint8_t* out, size_t n, unsigned bpp) {
  switch (type) {
    case 0:
      std::memcpy(out, in, n);
      return true;
    case 1:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + (i >= bpp ? out[i - bpp] : 0));
      return true;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + prior[i]);
      return true;
    case 3:
      for (size_t i = 0; i < n; ++i) {
        unsigned left = i >= bpp ? out[i - bpp] : 0;
        out[i] = static_cast<uint8_t>(in[i] + ((left + prior[i]) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        int a = i >= bpp ? out[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
        int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        out[i] = static_cast<uint8_t>(in[i] + predicted);
      }
      return true;
    default:
      return false;
  }
}

// Filtered rows on their way from the inflating thread to the one that
// finishes them, through a ring of a few batches.
class FilteredRows {
 public:
  static constexpr uint32_t kBatchRows = 16;
  static constexpr uint32_t kRingRows = 4 * kBatchRows;

  // A small image needs no more than its own rows.
  FilteredRows(size_t rowBytes, uint32_t height)
      : rowBytes_(rowBytes),
        ring_(rowBytes * std::min<size_t>(kRingRows, (height + kBatchRows - 1) / kBatchRows * kBatchRows)) {}

  size_t RowBytes() const { return rowBytes_; }
  // The rows of a batch lie one after the other.
  uint8_t* Row(uint64_t row) { return ring_.data() + (row % kRingRows) * rowBytes_; }

  // The inflating side: waits until the batch that starts at `row` may be
  // filled; false when the finishing side stopped.
  bool WaitForRoom(uint64_t row) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || row + kBatchRows <= finished_ + kRingRows; });
    return !stopped_;
  }
  void Filled(uint64_t rows, bool last) {
    {
      std::lock_guard guard(lock_);
      filled_ = rows;
      ended_ = last;
    }
    changed_.notify_all();
  }

  // The finishing side: waits for row `row`; false when no more come.
  bool WaitForRow(uint64_t row) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopped_ || ended_ || row < filled_; });
    return !stopped_ && row < filled_;
  }
  void Finished(uint64_t rows) {
    {
      std::lock_guard guard(lock_);
      finished_ = rows;
    }
    changed_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

 private:
  size_t rowBytes_;
  std::vector<uint8_t> ring_;
  std::mutex lock_;
  std::condition_variable changed_;
  uint64_t filled_ = 0;
  uint64_t finished_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
};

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
    if (native_ && !ihdr_.interlace_method && InflateRows()) return;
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
      FinishRow(row.data(), info.row_num, start, step);
      if (rc == SPNG_EOI) return;
    }
  }

 private:
  // The one place where a decoded row (which this may overwrite) becomes a
  // translated row of the buffer.
  void FinishRow(uint8_t* row, uint32_t y, uint32_t start, uint32_t step) {
    // Before alpha puts pale grey in, which is the display's already.
    if (ihdr_.color_type != SPNG_COLOR_TYPE_INDEXED && conversion_) conversion_.Convert(row, row, ihdr_.width);
    Translate(row, TopRow(y), start, step);
    MarkTopRow(y);
  }

  // Inflates the image data here while a helper thread finishes the rows;
  // false when no helper could be had and nothing was done.
  bool InflateRows() {
    const size_t rowBytes = PackedRowBytes(ihdr_);
    const unsigned bpp = std::max(1u, Channels(ihdr_.color_type) * ihdr_.bit_depth / 8);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    struct Inflater {
      z_stream& z;
      ~Inflater() { inflateEnd(&z); }
    } inflater{z};
    FilteredRows rows(rowBytes + 1, ihdr_.height);
    std::thread finisher;
    try {
      finisher = std::thread(&PngReader::FinishRows, this, std::ref(rows), bpp);
    } catch (const std::system_error&) {
      return false;
    }
    // A kill at a checkpoint unwinds through here: the helper stops, and
    // is waited for, before the rows it works on go.
    struct Helper {
      FilteredRows& rows;
      std::thread& thread;
      ~Helper() {
        if (!thread.joinable()) return;
        rows.Stop();
        thread.join();
      }
    } helper{rows, finisher};

    ImageData data(file_);
    std::vector<uint8_t> input(256 * 1024);
    const size_t filteredBytes = rowBytes + 1;
    uint64_t row = 0;
    bool more = true;
    while (more && row < ihdr_.height && rows.WaitForRoom(row)) {
      if (row % (4 * FilteredRows::kBatchRows) == 0) dos::Checkpoint();
      const uint64_t batch = std::min<uint64_t>(FilteredRows::kBatchRows, ihdr_.height - row);
      z.next_out = rows.Row(row);
      z.avail_out = static_cast<uInt>(batch * filteredBytes);
      while (z.avail_out > 0) {
        if (z.avail_in == 0) {
          z.next_in = input.data();
          z.avail_in = static_cast<uInt>(data.Read(input.data(), input.size()));
          if (z.avail_in == 0) break;
        }
        if (inflate(&z, Z_NO_FLUSH) != Z_OK) break;
      }
      more = z.avail_out == 0;
      row += batch - (z.avail_out + filteredBytes - 1) / filteredBytes;
      rows.Filled(row, !more);
    }
    rows.Filled(row, true);
    finisher.join();
    return true;
  }

  // The helper: the rows in order, each filter undone against the row above.
  void FinishRows(FilteredRows& rows, unsigned bpp) {
    pthread_setname_np(pthread_self(), "picmoor-png");
    const size_t rowBytes = rows.RowBytes() - 1;
    std::vector<uint8_t> prior(rowBytes, 0), current(rowBytes), finished;
    const bool converts = ihdr_.color_type != SPNG_COLOR_TYPE_INDEXED && conversion_;
    for (uint32_t y = 0; y < ihdr_.height && rows.WaitForRow(y); ++y) {
      const uint8_t* filtered = rows.Row(y);
      if (!Unfilter(filtered[0], filtered + 1, prior.data(), current.data(), rowBytes, bpp)) break;
      if (converts) {
        // The conversion works in place, and the row is the next one's prior.
        finished.assign(current.begin(), current.end());
        FinishRow(finished.data(), y, 0, 1);
      } else {
        FinishRow(current.data(), y, 0, 1);
      }
      std::swap(prior, current);
      if ((y + 1) % FilteredRows::kBatchRows == 0) rows.Finished(y + 1);
    }
    rows.Stop();
  }

  // A decoded row in the buffer's layout: indices, or BGR over pale grey.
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
    uint64_t filtered = (static_cast<uint64_t>(PackedRowBytes(ihdr)) + 1) * ihdr.height;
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
