// AVIF through libavif, which decodes AV1 on every core (faster here than
// the same files through libheif): the primary image with its crop,
// rotation and mirror applied, alpha over pale grey, deeper images brought
// down to 8 bits, the colours (embedded profile or colour code points)
// brought to the display's. The file is decoded when it is opened, so that a
// truncated or damaged one is refused; the decoder's planes go as soon as
// the picture is converted, and rows are translated from that as they are
// read.
#include <avif/avif.h>

#include <memory>
#include <vector>

#include "cicp.h"
#include "doscalls/thread_control.h"
#include "file_type_box.h"
#include "interleaved_reader.h"
#include "limits.h"
#include "whole_file.h"

namespace mmio {
namespace {

// What is held at once besides the bitmap: the coded planes (up to 3
// bytes a pel at 4:4:4 and 8 bits, 6 deeper) and the converted picture.
constexpr unsigned kDecodeBytesPerPel = 10;

bool IdentifyAvif(const FileHead& head) { return HasBrand(Brands(head), {"avif", "avis"}); }

struct DecoderFree {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// The converted picture; the reader keeps it.
struct Picture {
  avifRGBImage rgb{};
  ~Picture() { avifRGBImageFreePixels(&rgb); }
};

Turn TurnOf(const avifImage& image) {
  Turn turn;
  if (image.transformFlags & AVIF_TRANSFORM_IROT) turn.quarterTurns = image.irot.angle % 4;
  if (image.transformFlags & AVIF_TRANSFORM_IMIR)
    turn.mirror = image.imir.mode == 0 ? Turn::Mirror::kTopBottom : Turn::Mirror::kLeftRight;
  return turn;
}

std::unique_ptr<ImageReader> OpenAvif(File file) {
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  if (bytes.empty()) return nullptr;
  std::unique_ptr<avifDecoder, DecoderFree> decoder(avifDecoderCreate());
  if (!decoder) return nullptr;
  decoder->maxThreads = static_cast<int>(UsableProcessors());
  decoder->imageDimensionLimit = kMaxSide;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
    return nullptr;

  avifImage* image = decoder->image;
  // The picture shown is the clean aperture of the coded one, when given;
  // all of it when the aperture makes no sense.
  avifCropRect crop{0, 0, image->width, image->height};
  avifDiagnostics diagnostics;
  if ((image->transformFlags & AVIF_TRANSFORM_CLAP) &&
      !avifCropRectConvertCleanApertureBox(&crop, &image->clap, image->width, image->height, image->yuvFormat,
                                           &diagnostics))
    crop = {0, 0, image->width, image->height};
  if (!ImageFits(image->width, image->height, kDecodeBytesPerPel)) return nullptr;

  dos::Checkpoint();
  avifResult decoded = avifDecoderNextImage(decoder.get());
  dos::Checkpoint();
  if (decoded != AVIF_RESULT_OK) return nullptr;
  image = decoder->image;
  if (crop.x + crop.width > image->width || crop.y + crop.height > image->height) return nullptr;

  avifImage* shown = avifImageCreateEmpty();
  if (!shown) return nullptr;
  std::unique_ptr<avifImage, void (*)(avifImage*)> view(shown, avifImageDestroy);
  if (avifImageSetViewRect(view.get(), image, &crop) != AVIF_RESULT_OK) return nullptr;

  const bool alpha = view->alphaPlane != nullptr;
  auto picture = std::make_shared<Picture>();
  avifRGBImageSetDefaults(&picture->rgb, view.get());
  picture->rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  picture->rgb.depth = 8;
  avifRGBImageAllocatePixels(&picture->rgb);
  if (!picture->rgb.pixels || avifImageYUVToRGB(view.get(), &picture->rgb) != AVIF_RESULT_OK) return nullptr;
  const Turn turn = TurnOf(*image);
  FileColour colour = ColourOfCicp(image->colorPrimaries, image->transferCharacteristics);
  if (image->icc.size) {
    colour = FileColour{};
    colour.icc.assign(image->icc.data, image->icc.data + image->icc.size);
  }
  view.reset();
  decoder.reset();

  const avifRGBImage& rgb = picture->rgb;
  const uint8_t* pels = rgb.pixels;
  return std::make_unique<InterleavedReader>(std::move(picture), pels, rgb.rowBytes, alpha, rgb.width, rgb.height,
                                             turn, Conversion::For(colour, PelLayout::Bgr));
}

}  // namespace

const IOProc kAvifProc{
    mmioFOURCC('A', 'V', 'I', 'F'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "AVIF",
    IdentifyAvif, OpenAvif,
};

}  // namespace mmio
