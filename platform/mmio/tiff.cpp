// TIFF through libtiff: the first image of the file. The common 8-bit
// layouts are decoded strip by strip or tile by tile on several threads;
// every other photometric form goes through the RGBA image interface, in
// bands of strips or tiles. Rows become BGR over pale grey.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "band_reader.h"
#include "buffered_reader.h"
#include "byte_stream.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "libtiff_messages.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

constexpr uint64_t kMaxPackRatio = 4096;

bool IdentifyTiff(const FileHead& head) {
  const auto& b = head.bytes;
  if (b.size() < 4) return false;
  bool little = b[0] == 'I' && b[1] == 'I' && ((b[2] == 42 && b[3] == 0) || (b[2] == 43 && b[3] == 0));
  bool big = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return little || big;
}

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  return static_cast<tmsize_t>(static_cast<ByteStream*>(h)->Read(buffer, static_cast<size_t>(n)));
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<ByteStream*>(h);
  switch (whence) {
    case SEEK_SET: s->Seek(offset); break;
    case SEEK_CUR: s->Seek(s->Position() + offset); break;
    case SEEK_END: s->Seek(s->Source().Size() + offset); break;
  }
  return s->Position();
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<ByteStream*>(h)->Source().Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

struct RgbaImage {
  TIFFRGBAImage img{};
  bool begun = false;
  ~RgbaImage() {
    if (begun) TIFFRGBAImageEnd(&img);
  }
};

class TiffReader : public BufferedReader {
 public:
  TiffReader(const ImageFormat& format, File file, std::unique_ptr<ByteStream> source, std::unique_ptr<TiffHandle> handle,
             Conversion conversion)
      : BufferedReader(format, RowStride(format.cx, 24)),
        file_(std::move(file)),
        source_(std::move(source)),
        handle_(std::move(handle)),
        conversion_(std::move(conversion)) {
    source_->Follow(file_);
  }

 protected:
  void Decode() override {
    TIFF* tif = handle_->tif;
    RgbaImage image;
    char message[1024];
    if (!TIFFRGBAImageBegin(&image.img, tif, 0, message)) return;
    image.begun = true;
    image.img.req_orientation = ORIENTATION_TOPLEFT;

    // A band is a strip or a row of tiles, so that each is decoded once.
    uint32_t band = 0;
    if (TIFFIsTiled(tif)) {
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    } else {
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    }
    band = std::clamp<uint32_t>(band, 1, 256);
    const uint32_t width = format_.cx, height = format_.cy;
    std::vector<uint32_t> raster(static_cast<size_t>(width) * band);
    for (uint32_t top = 0; top < height; top += band) {
      dos::Checkpoint();
      uint32_t rows = std::min(band, height - top);
      image.img.row_offset = static_cast<int>(top);
      image.img.col_offset = 0;
      if (!TIFFRGBAImageGet(&image.img, raster.data(), width, rows)) continue;
      // Bytes R, G, B, A in memory; converted before pale grey goes under.
      auto* rgba = reinterpret_cast<uint8_t*>(raster.data());
      conversion_.Convert(rgba, rgba, width * rows);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t* in = &raster[static_cast<size_t>(r) * width];
        uint8_t* out = TopRow(top + r);
        for (uint32_t x = 0; x < width; ++x, out += 3) {
          uint32_t p = in[x];
          unsigned a = TIFFGetA(p);
          // The RGBA interface hands out premultiplied colour.
          out[0] = PremultipliedOverPaleGray(TIFFGetB(p), a);
          out[1] = PremultipliedOverPaleGray(TIFFGetG(p), a);
          out[2] = PremultipliedOverPaleGray(TIFFGetR(p), a);
        }
        MarkTopRow(top + r);
      }
    }
  }

 private:
  File file_;
  std::unique_ptr<ByteStream> source_;
  std::unique_ptr<TiffHandle> handle_;
  Conversion conversion_;
};


// ---- 8-bit grey, grey and alpha, RGB and RGBA, samples side by side:
// strips or rows of tiles decoded straight, on several threads, each with
// a TIFF handle of its own on the same file.

struct DirectLayout {
  uint16_t samples = 0;
  bool premultiplied = false;  // the alpha sample is associated
  bool tiled = false;
  uint32_t unitRows = 0;       // rows of a strip or of a tile
  uint32_t tileWidth = 0;
  uint32_t unitsPerBand = 1;   // strips in a band (a band of tiles is one row of them)
};

TIFF* OpenClient(ByteStream& stream) {
  return TIFFClientOpen("image", "rm", &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                        UnmapProc);
}

// True for the layouts rows can come from without the RGBA interface.
bool PlanDirect(TIFF* tif, uint32_t height, DirectLayout& layout) {
  uint16_t bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, photometric = 0, format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT, extraCount = 0;
  uint16_t* extra = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
  if (bits != 8 || format != SAMPLEFORMAT_UINT || orientation != ORIENTATION_TOPLEFT) return false;
  if (planar != PLANARCONFIG_CONTIG && samples > 1) return false;
  const uint16_t colours = photometric == PHOTOMETRIC_MINISBLACK ? 1 : photometric == PHOTOMETRIC_RGB ? 3 : 0;
  if (colours == 0 || (samples != colours && samples != colours + 1)) return false;
  if (samples == colours + 1) {
    if (extraCount != 1 || (extra[0] != EXTRASAMPLE_ASSOCALPHA && extra[0] != EXTRASAMPLE_UNASSALPHA)) return false;
    layout.premultiplied = extra[0] == EXTRASAMPLE_ASSOCALPHA;
  }
  layout.samples = samples;
  layout.tiled = TIFFIsTiled(tif);
  if (layout.tiled) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &layout.tileWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &layout.unitRows))
      return false;
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &layout.unitRows);
    layout.unitRows = std::min(layout.unitRows, height);
    if (layout.unitRows > 0) layout.unitsPerBand = std::max<uint32_t>(1, 32 / layout.unitRows);
  }
  // A band must leave room for others, or the file is decoded as a whole.
  return layout.unitRows > 0 && layout.tileWidth <= 65536 &&
         static_cast<uint64_t>(layout.unitRows) * layout.unitsPerBand * 2 <= height;
}

class DirectBandDecoder : public BandDecoder {
 public:
  DirectBandDecoder(File file, const DirectLayout& layout, const ImageFormat& format, unsigned workers,
                    Conversion conversion)
      : BandDecoder(layout.unitRows * layout.unitsPerBand, static_cast<size_t>(format.cx) * layout.samples),
        file_(std::move(file)),
        layout_(layout),
        width_(format.cx),
        height_(format.cy),
        workers_(workers),
        conversion_(std::move(conversion)) {}

  uint32_t DecodeBand(unsigned worker, uint32_t band, uint8_t* rows, const std::atomic<bool>& stop) override {
    auto& state = workers_[worker];
    if (!state) {
      state = std::make_unique<Worker>(file_);
      state->handle.tif = OpenClient(state->stream);
    }
    TIFF* tif = state->handle.tif;
    if (!tif) return 0;
    const uint32_t top = band * BandRows();
    const uint32_t height = std::min(BandRows(), height_ - top);
    uint32_t done = 0;
    if (layout_.tiled) {
      done = DecodeTiles(tif, *state, top, height, rows, stop) ? height : 0;
    } else {
      for (uint32_t u = 0; u < layout_.unitsPerBand && done < height && !stop; ++u) {
        const uint32_t count = std::min(layout_.unitRows, height - done);
        const tmsize_t bytes = static_cast<tmsize_t>(count * RowBytes());
        const uint32_t strip = TIFFComputeStrip(tif, top + done, 0);
        if (TIFFReadEncodedStrip(tif, strip, rows + done * RowBytes(), bytes) != bytes) break;
        done += count;
      }
    }
    // The rows of a band lie one after the other, with nothing between.
    if (layout_.samples >= 3) conversion_.Convert(rows, rows, done * width_);
    return done;
  }

  void EmitRow(const uint8_t* in, uint8_t* out, size_t) override {
    const bool pre = layout_.premultiplied;
    switch (layout_.samples) {
      case 1:
      case 2:
        for (uint32_t x = 0; x < width_; ++x, in += layout_.samples) {
          uint8_t* o = out + 3 * x;
          o[0] = o[1] = o[2] = layout_.samples == 1 ? in[0]
                               : pre                ? PremultipliedOverPaleGray(in[0], in[1])
                                                    : OverPaleGray(in[0], in[1]);
        }
        // Grey comes to the display's colours once it is BGR.
        conversion_.Convert(out, out, width_);
        break;
      case 3:
        RgbRowToBgr(in, out, width_);
        break;
      default:
        if (!pre) {
          RgbaRowToBgr(in, out, width_);
          break;
        }
        for (uint32_t x = 0; x < width_; ++x, in += 4, out += 3) {
          out[0] = PremultipliedOverPaleGray(in[2], in[3]);
          out[1] = PremultipliedOverPaleGray(in[1], in[3]);
          out[2] = PremultipliedOverPaleGray(in[0], in[3]);
        }
        break;
    }
  }

 private:
  struct Worker {
    explicit Worker(const File& file) : stream(file) {}
    ByteStream stream;
    TiffHandle handle;
    std::vector<uint8_t> tile;
  };

  // One row of tiles, each copied into its columns of the band's rows.
  bool DecodeTiles(TIFF* tif, Worker& state, uint32_t top, uint32_t height, uint8_t* rows,
                   const std::atomic<bool>& stop) {
    const size_t pel = layout_.samples;
    const size_t tileRow = static_cast<size_t>(layout_.tileWidth) * pel;
    state.tile.resize(tileRow * layout_.unitRows);
    for (uint32_t x = 0; x < width_ && !stop; x += layout_.tileWidth) {
      const tmsize_t bytes = static_cast<tmsize_t>(state.tile.size());
      if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, top, 0, 0), state.tile.data(), bytes) != bytes)
        return false;
      const size_t columns = std::min(layout_.tileWidth, width_ - x) * pel;
      for (uint32_t r = 0; r < height; ++r)
        std::memcpy(rows + r * RowBytes() + x * pel, state.tile.data() + r * tileRow, columns);
    }
    return !stop;
  }

  File file_;
  DirectLayout layout_;
  uint32_t width_, height_;
  std::vector<std::unique_ptr<Worker>> workers_;  // one per helper, made on it
  Conversion conversion_;
};

std::unique_ptr<ImageReader> OpenTiff(File file) {
  SilenceLibtiff();
  auto source = std::make_unique<ByteStream>(file);
  auto handle = std::make_unique<TiffHandle>();
  handle->tif = OpenClient(*source);
  if (!handle->tif) return nullptr;
  uint32_t width = 0, height = 0;
  TIFFGetField(handle->tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(handle->tif, TIFFTAG_IMAGELENGTH, &height);
  char message[1024];
  if (!TIFFRGBAImageOK(handle->tif, message)) return nullptr;
  // No general-purpose TIFF compression packs more than a few thousand
  // bytes into one: a file far smaller than its image claims a forged size.
  uint16_t samples = 1, bits = 1;
  TIFFGetFieldDefaulted(handle->tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(handle->tif, TIFFTAG_BITSPERSAMPLE, &bits);
  uint64_t raw = (static_cast<uint64_t>(width) * samples * bits + 7) / 8 * height;
  if (raw > file.Size() * kMaxPackRatio + (1u << 20)) return nullptr;
  if (!ImageFits(width, height, 3)) return nullptr;
  ImageFormat format;
  format.cx = width;
  format.cy = height;
  format.bitCount = 24;
  // The embedded profile (tag 34675). Both ways hand out grey or RGB, so a
  // CMYK profile finds nothing to convert.
  FileColour colour;
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(handle->tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    colour.icc.assign(bytes, bytes + iccSize);
  }
  DirectLayout layout;
  if (PlanDirect(handle->tif, height, layout)) {
    unsigned workers = BandReader::Workers();
    // Colour bands are converted where they decode; grey once it is BGR.
    const PelLayout pels = layout.samples == 3 ? PelLayout::Rgb : layout.samples == 4 ? PelLayout::Rgba : PelLayout::Bgr;
    auto decoder = std::make_unique<DirectBandDecoder>(std::move(file), layout, format, workers,
                                                       Conversion::For(colour, pels));
    return std::make_unique<BandReader>(format, std::move(decoder), workers);
  }
  return std::make_unique<TiffReader>(format, std::move(file), std::move(source), std::move(handle),
                                      Conversion::For(colour, PelLayout::Rgba));
}

}  // namespace

const IOProc kTiffProc{
    mmioFOURCC('T', 'F', 'M', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "TIF",
    IdentifyTiff, OpenTiff,
};

}  // namespace mmio
