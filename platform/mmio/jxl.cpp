// JPEG XL through libjxl: plain and JPEG-recompressed files, the first
// frame of an animation, the orientation applied, alpha over pale grey.
// The file is fed to the decoder in blocks (a kill lands between them) and
// the decoder, on every core, hands finished pels to a callback that puts
// them as BGR into the delivery buffer; rows are brought to the display's
// colours as they go out. The whole image is decoded when the file is
// opened, so that a truncated or damaged one is refused.
#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "buffered_reader.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

constexpr size_t kBlock = 1 << 20;

// Besides our buffer, the decoder's own frame and group buffers: some 16
// bytes a pel all told for a 12-megapixel photograph.
constexpr unsigned kDecodeBytesPerPel = 20;

bool IdentifyJxl(const FileHead& head) {
  JxlSignature signature = JxlSignatureCheck(head.bytes.data(), head.bytes.size());
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerFree {
  void operator()(void* r) const { JxlResizableParallelRunnerDestroy(r); }
};

// The decoder with its threads and the part of the file it has not taken
// yet. The threads are started once the size is known: a small picture
// needs few or none.
struct Decoder {
  File file;
  std::unique_ptr<JxlDecoder, DecoderFree> dec{JxlDecoderCreate(nullptr)};
  std::unique_ptr<void, RunnerFree> runner{JxlResizableParallelRunnerCreate(nullptr)};
  std::vector<uint8_t> input;
  uint64_t position = 0;
  bool closed = false;

  explicit Decoder(File f) : file(std::move(f)) {}

  bool Start() {
    return dec && runner &&
           JxlDecoderSetParallelRunner(dec.get(), JxlResizableParallelRunner, runner.get()) == JXL_DEC_SUCCESS &&
           JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) == JXL_DEC_SUCCESS;
  }

  // The next event; JXL_DEC_ERROR also when the file ends too soon.
  JxlDecoderStatus Next() {
    for (;;) {
      JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
      if (status != JXL_DEC_NEED_MORE_INPUT) return status;
      if (closed || !Feed()) return JXL_DEC_ERROR;
    }
  }

 private:
  // Keeps what the decoder left unread and adds the next block after it.
  bool Feed() {
    dos::Checkpoint();
    size_t unread = input.empty() ? 0 : JxlDecoderReleaseInput(dec.get());
    if (unread) std::memmove(input.data(), input.data() + input.size() - unread, unread);
    input.resize(unread + kBlock);
    size_t got = file.ReadAt(position, input.data() + unread, kBlock);
    position += got;
    input.resize(unread + got);
    if (got == 0) return false;
    if (JxlDecoderSetInput(dec.get(), input.data(), input.size()) != JXL_DEC_SUCCESS) return false;
    if (position >= file.Size()) {
      JxlDecoderCloseInput(dec.get());
      closed = true;
    }
    return true;
  }
};

class JxlReader : public BufferedReader {
 public:
  JxlReader(const ImageFormat& format, std::unique_ptr<Decoder> decoder, bool alpha, Conversion conversion)
      : BufferedReader(format, RowStride(format.cx, 24)),
        d_(std::move(decoder)),
        alpha_(alpha),
        conversion_(std::move(conversion)) {}

 protected:
  void Decode() override {
    const JxlPixelFormat pixels{alpha_ ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
      switch (d_->Next()) {
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
          if (JxlDecoderSetImageOutCallback(d_->dec.get(), &pixels, Scanline, this) != JXL_DEC_SUCCESS) return;
          break;
        case JXL_DEC_FULL_IMAGE:
          // The first frame is the picture; the callbacks have filled it.
          for (uint32_t y = 0; y < format_.cy; ++y) MarkTopRow(y);
          return;
        default:
          return;
      }
    }
  }

  void EmitRow(const uint8_t* decoded, uint8_t* out) override {
    std::memcpy(out, decoded, stride_);
    conversion_.Convert(out, out, format_.cx);
  }

 private:
  // Called on the decoder's threads, each time for other pels.
  static void Scanline(void* opaque, size_t x, size_t y, size_t count, const void* data) {
    auto* self = static_cast<JxlReader*>(opaque);
    if (y >= self->format_.cy || x >= self->format_.cx || count > self->format_.cx - x) return;
    uint8_t* out = self->TopRow(static_cast<uint32_t>(y)) + 3 * x;
    const auto* in = static_cast<const uint8_t*>(data);
    if (self->alpha_)
      RgbaRowToBgr(in, out, static_cast<uint32_t>(count));
    else
      RgbRowToBgr(in, out, static_cast<uint32_t>(count));
  }

  std::unique_ptr<Decoder> d_;
  bool alpha_;
  Conversion conversion_;
};

// The colours of the pels as delivered: sRGB as such, anything else as
// the profile the decoder makes of it (or the one the file carries).
FileColour ColourOf(const JxlDecoder* dec) {
  FileColour colour;
  JxlColorEncoding encoding;
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) == JXL_DEC_SUCCESS &&
      encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
      (encoding.color_space == JXL_COLOR_SPACE_GRAY ||
       (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB))) {
    colour.srgb = true;
    return colour;
  }
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) == JXL_DEC_SUCCESS && size) {
    colour.icc.resize(size);
    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, colour.icc.data(), size) !=
        JXL_DEC_SUCCESS)
      colour.icc.clear();
  }
  return colour;
}

std::unique_ptr<ImageReader> OpenJxl(File file) {
  auto decoder = std::make_unique<Decoder>(std::move(file));
  if (!decoder->Start() || decoder->Next() != JXL_DEC_BASIC_INFO) return nullptr;
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(decoder->dec.get(), &info) != JXL_DEC_SUCCESS) return nullptr;
  // The size is that of the stored pels; the orientation may turn it.
  const bool swapped = info.orientation >= JXL_ORIENT_TRANSPOSE;
  ImageFormat format;
  format.cx = swapped ? info.ysize : info.xsize;
  format.cy = swapped ? info.xsize : info.ysize;
  format.bitCount = 24;
  if (!ImageFits(format.cx, format.cy, kDecodeBytesPerPel)) return nullptr;
  JxlResizableParallelRunnerSetThreads(
      decoder->runner.get(), std::min<size_t>(JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize),
                                              UsableProcessors()));
  if (decoder->Next() != JXL_DEC_COLOR_ENCODING) return nullptr;
  Conversion conversion = Conversion::For(ColourOf(decoder->dec.get()), PelLayout::Bgr);
  auto reader = std::make_unique<JxlReader>(format, std::move(decoder), info.alpha_bits != 0, std::move(conversion));
  const bool whole = reader->DecodeWhole();
  // A kill that came during the last block's decode ends the open here.
  dos::Checkpoint();
  if (!whole) return nullptr;
  return reader;
}

}  // namespace

const IOProc kJxlProc{
    mmioFOURCC('J', 'X', 'L', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "JXL",
    IdentifyJxl, OpenJxl,
};

}  // namespace mmio
