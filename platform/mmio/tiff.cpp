// TIFF through libtiff's RGBA image interface: the first image of the file,
// whatever its photometric form, read in bands of strips or tiles and
// turned into BGR over pale grey.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffered_reader.h"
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

struct Source {
  const File* file;
  uint64_t position = 0;
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t n) {
  auto* s = static_cast<Source*>(h);
  size_t got = s->file->ReadAt(s->position, buffer, static_cast<size_t>(n));
  s->position += got;
  return static_cast<tmsize_t>(got);
}
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<Source*>(h);
  switch (whence) {
    case SEEK_SET: s->position = offset; break;
    case SEEK_CUR: s->position += offset; break;
    case SEEK_END: s->position = s->file->Size() + offset; break;
  }
  return s->position;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Source*>(h)->file->Size(); }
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
  TiffReader(const ImageFormat& format, File file, std::unique_ptr<Source> source, std::unique_ptr<TiffHandle> handle,
             Conversion conversion)
      : BufferedReader(format, RowStride(format.cx, 24)),
        file_(std::move(file)),
        source_(std::move(source)),
        handle_(std::move(handle)),
        conversion_(std::move(conversion)) {
    source_->file = &file_;  // the file moved in here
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
          unsigned under = (kPaleGray * (255 - a) + 127) / 255;
          out[0] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + under));
          out[1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + under));
          out[2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + under));
        }
        MarkTopRow(top + r);
      }
    }
  }

 private:
  File file_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<TiffHandle> handle_;
  Conversion conversion_;
};

std::unique_ptr<ImageReader> OpenTiff(File file) {
  SilenceLibtiff();
  auto source = std::make_unique<Source>(Source{&file});
  auto handle = std::make_unique<TiffHandle>();
  handle->tif = TIFFClientOpen("image", "rm", source.get(), ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                               MapProc, UnmapProc);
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
  // The embedded profile (tag 34675); the RGBA interface hands out RGB,
  // so a CMYK profile finds nothing to convert.
  FileColour colour;
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(handle->tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    colour.icc.assign(bytes, bytes + iccSize);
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
