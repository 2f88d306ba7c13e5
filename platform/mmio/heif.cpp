// HEIF (HEVC-coded, as phones write HEIC) through libheif: the
// primary image with its rotation, mirror and crop applied, grids decoded
// whole (their tiles on every core), alpha over pale grey, deeper images
// brought down to 8 bits. The library decodes the whole picture into an
// image of its own; rows are translated from it bottom first as they are
// read. The file is decoded when it is opened, so that a truncated or
// damaged one is refused rather than shown half blank.
#include <libheif/heif.h>

#include <memory>
#include <thread>
#include <vector>

#include "doscalls/thread_control.h"
#include "file_type_box.h"
#include "interleaved_reader.h"
#include "limits.h"
#include "whole_file.h"

namespace mmio {
namespace {

// What libheif may hold at once besides the bitmap: the coded planes
// (up to 3 bytes a pel at 4:4:4) and the interleaved copy (up to 4).
constexpr unsigned kDecodeBytesPerPel = 7;

bool IdentifyHeif(const FileHead& head) {
  auto brands = Brands(head);
  // AV1-coded files go to the AVIF procedure, which decodes them faster.
  return !HasBrand(brands, {"avif", "avis"}) &&
         HasBrand(brands, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

std::unique_ptr<ImageReader> OpenHeif(File file) {
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  if (bytes.empty()) return nullptr;
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return nullptr;
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok)
    return nullptr;
  heif_context_set_max_decoding_threads(context.get(), static_cast<int>(std::thread::hardware_concurrency()));

  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return nullptr;
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
  // The size the file claims: refused before the library allocates for it.
  int claimedWidth = heif_image_handle_get_width(handle.get());
  int claimedHeight = heif_image_handle_get_height(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0 ||
      !ImageFits(static_cast<uint64_t>(claimedWidth), static_cast<uint64_t>(claimedHeight), kDecodeBytesPerPel))
    return nullptr;

  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return nullptr;
  options->convert_hdr_to_8bit = 1;
  // A damaged stream is an error, not a picture with grey holes.
  options->strict_decoding = 1;
  dos::Checkpoint();
  heif_image* rawImage = nullptr;
  heif_error decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                         options.get());
  std::shared_ptr<heif_image> image(rawImage, heif_image_release);
  dos::Checkpoint();
  if (decoded.code != heif_error_Ok || !image) return nullptr;

  int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const uint8_t* pels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  if (!pels || width <= 0 || height <= 0 || width > static_cast<int>(kMaxSide) ||
      height > static_cast<int>(kMaxSide) ||
      heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8 || stride < width * (alpha ? 4 : 3))
    return nullptr;
  // The library has already turned it.
  return std::make_unique<InterleavedReader>(std::move(image), pels, static_cast<size_t>(stride), alpha,
                                             static_cast<uint32_t>(width), static_cast<uint32_t>(height), Turn{});
}

}  // namespace

const IOProc kHeifProc{
    mmioFOURCC('H', 'E', 'I', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "HEIC",
    IdentifyHeif, OpenHeif,
};

}  // namespace mmio
