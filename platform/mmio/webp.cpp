// WebP through libwebp's incremental decoder, fed in blocks so that a kill
// lands between them. The library writes the rows bottom first straight
// into the delivery buffer, where worker threads bring their colours to the
// display's (the ICCP profile's) as they come; alpha is put over pale grey
// as rows go out. An animation shows its first frame, composed on its
// canvas by the demux library's animation decoder.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <vector>

#include "buffered_reader.h"
#include "colour.h"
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
  WebpReader(const ImageFormat& format, File file, bool alpha, Conversion conversion)
      : BufferedReader(format, alpha ? static_cast<size_t>(format.cx) * 4 : RowStride(format.cx, 24)),
        file_(std::move(file)),
        alpha_(alpha),
        conversion_(std::move(conversion)) {}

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
    BackgroundConversion background(conversion_);
    uint32_t converted = 0;
    auto convertUpTo = [&](uint32_t rows) {
      std::vector<uint8_t*> done;
      for (; converted < rows; ++converted) done.push_back(TopRow(converted));
      background.Submit(done.data(), done.data(), static_cast<uint32_t>(done.size()), format_.cx);
    };
    while (status == VP8_STATUS_SUSPENDED) {
      dos::Checkpoint();
      size_t got = file_.ReadAt(position, block.data(), block.size());
      if (got == 0) break;
      position += got;
      status = WebPIAppend(decoder.idec, block.data(), got);
      if (status == VP8_STATUS_SUSPENDED && conversion_) convertUpTo(DecodedRows(decoder));
    }
    int decodedRows = status == VP8_STATUS_OK ? static_cast<int>(format_.cy) : DecodedRows(decoder);
    for (int y = 0; y < decodedRows; ++y) MarkTopRow(static_cast<uint32_t>(y));
    convertUpTo(static_cast<uint32_t>(decodedRows));
  }

  // Rows the decoder has finished, counted from the top.
  static int DecodedRows(const IncrementalDecoder& decoder) {
    int rows = 0, width = 0, height = 0, stride = 0;
    return WebPIDecGetRGB(decoder.idec, &rows, &width, &height, &stride) ? rows : 0;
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
  Conversion conversion_;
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
  AnimatedWebpReader(const ImageFormat& format, File file, Conversion conversion)
      : ImageReader(format), file_(std::move(file)), conversion_(std::move(conversion)) {}

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (!decoded_) {
      decoded_ = true;
      Decode();
    }
    if (!canvas_ || row >= format_.cy) return 0;
    uint8_t* bgra = canvas_ + static_cast<size_t>(format_.cy - 1 - row) * format_.cx * 4;
    conversion_.Convert(bgra, bgra, format_.cx);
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
  uint8_t* canvas_ = nullptr;
  Conversion conversion_;
  bool decoded_ = false;
};

// The ICCP chunk, which comes before the image data: in the head read
// already, or, when larger than that, in as much of the file as a profile
// may take.
FileColour ColourOf(const File& file, std::vector<uint8_t>& head) {
  FileColour colour;
  for (size_t want : {head.size(), size_t{17} << 20}) {
    if (want > head.size()) {
      head.resize(std::min<uint64_t>(want, file.Size()));
      head.resize(file.ReadAt(0, head.data(), head.size()));
    }
    WebPData data{head.data(), head.size()};
    WebPDemuxState state;
    WebPDemuxer* demux = WebPDemuxPartial(&data, &state);
    if (!demux) return colour;
    const bool tagged = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG;
    WebPChunkIterator chunk;
    if (tagged && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
      colour.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    if (!tagged || !colour.icc.empty() || head.size() >= file.Size()) break;
  }
  return colour;
}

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
  const FileColour colour = ColourOf(file, head);
  const bool alpha = features.has_animation || features.has_alpha;
  Conversion conversion = Conversion::For(colour, alpha ? PelLayout::Bgra : PelLayout::Bgr);
  if (features.has_animation) return std::make_unique<AnimatedWebpReader>(format, std::move(file), std::move(conversion));
  return std::make_unique<WebpReader>(format, std::move(file), features.has_alpha != 0, std::move(conversion));
}

}  // namespace

const IOProc kWebpProc{
    mmioFOURCC('W', 'E', 'B', 'P'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "WEBP",
    IdentifyWebp, OpenWebp,
};

}  // namespace mmio
