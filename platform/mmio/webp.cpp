// WebP through libwebp's incremental decoder, fed in blocks so that a kill
// lands between them. The library writes the rows bottom first straight
// into the delivery buffer; alpha is put over pale grey as rows go out.
// An animation shows its first frame, composed on its canvas by the demux
// library's animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

#include "buffered_reader.h"
#include "doscalls/thread_control.h"
#include "limits.h"
#include "pixels.h"
#include "whole_file.h"

namespace mmio {
namespace {

constexpr size_t kBlock = 64 * 1024;

bool IdentifyWebp(const FileHead& head) {
  const auto& b = head.bytes;
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

struct IncrementalDecoder {
  WebPIDecoder* idec = nullptr;
  ~IncrementalDecoder() {
    if (idec) WebPIDelete(idec);
  }
};

class WebpReader : public BufferedReader {
 public:
  WebpReader(const ImageFormat& format, File file, bool alpha)
      : BufferedReader(format, alpha ? static_cast<size_t>(format.cx) * 4 : RowStride(format.cx, 24)),
        file_(std::move(file)),
        alpha_(alpha) {}

 protected:
  void Decode() override {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return;
    config.options.flip = 1;  // bottom row first, as the buffer keeps them
    config.options.use_threads = 1;  // filtering on a second thread
    WebPDecBuffer& out = config.output;
    out.colorspace = alpha_ ? MODE_BGRA : MODE_BGR;
    out.is_external_memory = 1;
    out.width = static_cast<int>(format_.cx);
    out.height = static_cast<int>(format_.cy);
    out.u.RGBA.rgba = buffer_.Row(0);
    out.u.RGBA.stride = static_cast<int>(buffer_.RowBytes());
    out.u.RGBA.size = buffer_.RowBytes() * format_.cy;

    IncrementalDecoder decoder;
    decoder.idec = WebPIDecode(nullptr, 0, &config);
    if (!decoder.idec) return;
    std::vector<uint8_t> block(kBlock);
    uint64_t position = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    while (status == VP8_STATUS_SUSPENDED) {
      dos::Checkpoint();
      size_t got = file_.ReadAt(position, block.data(), block.size());
      if (got == 0) break;
      position += got;
      status = WebPIAppend(decoder.idec, block.data(), got);
    }
    int decodedRows = 0;
    if (status == VP8_STATUS_OK) {
      decodedRows = static_cast<int>(format_.cy);
    } else {
      int width = 0, height = 0, stride = 0;
      if (!WebPIDecGetRGB(decoder.idec, &decodedRows, &width, &height, &stride)) decodedRows = 0;
    }
    for (int y = 0; y < decodedRows; ++y) MarkTopRow(static_cast<uint32_t>(y));
  }

  void EmitRow(const uint8_t* decoded, uint8_t* out) override {
    if (!alpha_) {
      std::memcpy(out, decoded, stride_);
      return;
    }
    for (uint32_t x = 0; x < format_.cx; ++x, decoded += 4, out += 3) {
      unsigned a = decoded[3];
      out[0] = OverPaleGray(decoded[0], a);
      out[1] = OverPaleGray(decoded[1], a);
      out[2] = OverPaleGray(decoded[2], a);
    }
  }

 private:
  File file_;
  bool alpha_;
};

struct AnimationDecoder {
  WebPAnimDecoder* dec = nullptr;
  ~AnimationDecoder() {
    if (dec) WebPAnimDecoderDelete(dec);
  }
};

// The decoder needs the whole file and composes the frame at once; its
// canvas (top row first) is what the rows are read from.
class AnimatedWebpReader : public ImageReader {
 public:
  AnimatedWebpReader(const ImageFormat& format, File file) : ImageReader(format), file_(std::move(file)) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (!decoded_) {
      decoded_ = true;
      Decode();
    }
    if (!canvas_ || row >= format_.cy) return 0;
    const uint8_t* bgra = canvas_ + static_cast<size_t>(format_.cy - 1 - row) * format_.cx * 4;
    for (uint32_t x = 0; x < format_.cx; ++x, bgra += 4, out += 3) {
      unsigned a = bgra[3];
      out[0] = OverPaleGray(bgra[0], a);
      out[1] = OverPaleGray(bgra[1], a);
      out[2] = OverPaleGray(bgra[2], a);
    }
    return stride_;
  }

 private:
  void Decode() {
    bytes_ = ReadWholeFile(file_);
    if (bytes_.empty()) return;
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return;
    options.color_mode = MODE_BGRA;
    options.use_threads = 1;
    WebPData data{bytes_.data(), bytes_.size()};
    decoder_.dec = WebPAnimDecoderNew(&data, &options);
    if (!decoder_.dec) return;
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder_.dec, &info) || info.canvas_width != format_.cx ||
        info.canvas_height != format_.cy)
      return;
    dos::Checkpoint();
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetNext(decoder_.dec, &frame, &timestamp)) canvas_ = frame;
  }

  File file_;
  std::vector<uint8_t> bytes_;
  AnimationDecoder decoder_;
  const uint8_t* canvas_ = nullptr;
  bool decoded_ = false;
};

std::unique_ptr<ImageReader> OpenWebp(File file) {
  std::vector<uint8_t> head(kBlock);
  head.resize(file.ReadAt(0, head.data(), head.size()));
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(head.data(), head.size(), &features) != VP8_STATUS_OK) return nullptr;
  if (features.width <= 0 || features.height <= 0) return nullptr;
  // The animation decoder keeps two canvases of 4 bytes a pel, and the file.
  unsigned extra = features.has_animation ? 8 : features.has_alpha ? 4 : 3;
  if (!ImageFits(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), extra) ||
      (features.has_animation && file.Size() > AvailableMemory() / 2))
    return nullptr;
  ImageFormat format;
  format.cx = static_cast<ULONG>(features.width);
  format.cy = static_cast<ULONG>(features.height);
  format.bitCount = 24;
  if (features.has_animation) return std::make_unique<AnimatedWebpReader>(format, std::move(file));
  return std::make_unique<WebpReader>(format, std::move(file), features.has_alpha != 0);
}

}  // namespace

const IOProc kWebpProc{
    mmioFOURCC('W', 'E', 'B', 'P'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "WEBP",
    IdentifyWebp, OpenWebp,
};

}  // namespace mmio
