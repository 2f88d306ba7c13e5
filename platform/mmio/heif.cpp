// HEIF (HEVC-coded, as phones write HEIC) through libheif: the
// primary image with its rotation, mirror and crop applied, grids decoded
// whole (their tiles on every core), alpha over pale grey, deeper images
// brought down to 8 bits. The library must decode the whole picture; it is
// kept in its coded planes (YCbCr 4:2:0 takes half the bytes of RGB) and
// each row becomes BGR only as it is read, by the matrix the file names,
// and then the display's colours (embedded profile or nclx code points).
// That also keeps off libheif's own colour conversion, which loses the
// picture's memory on a matrix it does not know. The file is decoded when
// it is opened, so that a truncated or damaged one is refused rather than
// shown half blank.
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "doscalls/thread_control.h"
#include "bytes.h"
#include "cicp.h"
#include "file_type_box.h"
#include "limits.h"
#include "pixels.h"
#include "whole_file.h"

namespace mmio {
namespace {

// What libheif may hold at once besides the bitmap: the decoder's
// picture and the planes (up to 16 bits and 4 planes each).
constexpr unsigned kDecodeBytesPerPel = 12;

bool IdentifyHeif(const FileHead& head) {
  auto brands = Brands(head);
  // AV1-coded files go to the AVIF procedure, which decodes them faster.
  return !HasBrand(brands, {"avif", "avis"}) &&
         HasBrand(brands, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}

// The item types listed in a HEIF file's item information box: the boxes
// walked with every size checked against what holds them.
std::vector<std::string_view> ItemTypes(const std::vector<uint8_t>& b) {
  std::vector<std::string_view> types;
  // Each box within [from, to) in turn: its type and its body.
  auto walk = [&](size_t from, size_t to, auto&& visit) {
    while (from + 8 <= to) {
      uint64_t size = Be32(&b[from]);
      size_t header = 8;
      if (size == 1 && from + 16 <= to) {
        size = static_cast<uint64_t>(Be32(&b[from + 8])) << 32 | Be32(&b[from + 12]);
        header = 16;
      } else if (size == 0) {
        size = to - from;
      }
      if (size < header || size > to - from) return;
      visit(std::string_view(reinterpret_cast<const char*>(&b[from + 4]), 4), from + header, from + size);
      from += size;
    }
  };
  walk(0, b.size(), [&](std::string_view type, size_t body, size_t end) {
    if (type != "meta" || end - body < 4) return;
    walk(body + 4, end, [&](std::string_view type, size_t body, size_t end) {
      if (type != "iinf" || end - body < 6) return;
      size_t entries = body + 4 + (b[body] == 0 ? 2 : 4);
      walk(entries, end, [&](std::string_view type, size_t body, size_t end) {
        if (type != "infe" || end - body < 4) return;
        unsigned version = b[body];
        size_t at = body + 4 + (version == 3 ? 4 : 2) + 2;
        if (version >= 2 && at + 4 <= end) types.emplace_back(reinterpret_cast<const char*>(&b[at]), 4);
      });
    });
  });
  return types;
}

// An embedded profile wins over the colour code points.
FileColour ColourOf(const heif_image_handle* handle) {
  FileColour colour;
  if (size_t size = heif_image_handle_get_raw_color_profile_size(handle)) {
    colour.icc.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle, colour.icc.data()).code == heif_error_Ok) return colour;
    colour.icc.clear();
  }
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
    colour = ColourOfCicp(nclx->color_primaries, nclx->transfer_characteristics);
    heif_nclx_color_profile_free(nclx);
  }
  return colour;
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

// One plane of the decoded picture, any depth.
struct Plane {
  const uint8_t* data = nullptr;
  size_t stride = 0;
  unsigned bits = 8;
  float scale = 1;  // to 0..255

  bool Take(const heif_image* image, heif_channel channel) {
    int s = 0;
    data = heif_image_get_plane_readonly(image, channel, &s);
    int b = heif_image_get_bits_per_pixel_range(image, channel);
    if (!data || s <= 0 || b < 1 || b > 16) return false;
    stride = static_cast<size_t>(s);
    bits = static_cast<unsigned>(b);
    scale = 255.0f / static_cast<float>((1u << bits) - 1);
    return true;
  }
  unsigned At(uint32_t x, uint32_t y) const {
    const uint8_t* row = data + y * stride;
    if (bits <= 8) return row[x];
    uint16_t v;
    std::memcpy(&v, row + 2 * x, 2);
    return v;
  }
};

// Luma and colour weights of the matrix a file names (H.273); the common
// BT.601 ones for those it leaves open or that are unknown.
void Weights(heif_matrix_coefficients matrix, float& kr, float& kb) {
  switch (matrix) {
    case heif_matrix_coefficients_ITU_R_BT_709_5: kr = 0.2126f; kb = 0.0722f; break;
    case heif_matrix_coefficients_US_FCC_T47: kr = 0.30f; kb = 0.11f; break;
    case heif_matrix_coefficients_SMPTE_240M: kr = 0.212f; kb = 0.087f; break;
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
    case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance: kr = 0.2627f; kb = 0.0593f; break;
    default: kr = 0.299f; kb = 0.114f; break;
  }
}

uint8_t Clamp(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0l, 255l)); }

class HeifReader : public ImageReader {
 public:
  HeifReader(const ImageFormat& format, std::unique_ptr<heif_image, void (*)(const heif_image*)> image,
             Conversion conversion)
      : ImageReader(format), image_(std::move(image)), conversion_(std::move(conversion)) {}

  // False for a picture of a kind not handled, or planes smaller than it.
  bool Start() {
    const heif_image* img = image_.get();
    const heif_colorspace space = heif_image_get_colorspace(img);
    const heif_chroma chroma = heif_image_get_chroma_format(img);
    const uint32_t w = format_.cx, h = format_.cy;
    bool taken = false;
    if (space == heif_colorspace_YCbCr &&
        (chroma == heif_chroma_420 || chroma == heif_chroma_422 || chroma == heif_chroma_444)) {
      kind_ = Kind::kYCbCr;
      chromaX_ = chroma == heif_chroma_444 ? 0 : 1;
      chromaY_ = chroma == heif_chroma_420 ? 1 : 0;
      const uint32_t cw = (w + chromaX_) >> chromaX_, ch = (h + chromaY_) >> chromaY_;
      taken = Take(0, heif_channel_Y, w, h) && Take(1, heif_channel_Cb, cw, ch) && Take(2, heif_channel_Cr, cw, ch);
    } else if (space == heif_colorspace_RGB && chroma == heif_chroma_444) {
      kind_ = Kind::kRgb;
      taken = Take(0, heif_channel_R, w, h) && Take(1, heif_channel_G, w, h) && Take(2, heif_channel_B, w, h);
    } else if (space == heif_colorspace_monochrome) {
      kind_ = Kind::kGrey;
      taken = Take(0, heif_channel_Y, w, h);
    }
    if (!taken) return false;
    alpha_ = heif_image_has_channel(img, heif_channel_Alpha) && Take(3, heif_channel_Alpha, w, h);
    premultiplied_ = heif_image_is_premultiplied_alpha(image_.get()) != 0;

    heif_color_profile_nclx* nclx = nullptr;
    heif_matrix_coefficients matrix = heif_matrix_coefficients_ITU_R_BT_601_6;
    if (heif_image_get_nclx_color_profile(img, &nclx).code == heif_error_Ok && nclx) {
      matrix = nclx->matrix_coefficients;
      fullRange_ = nclx->full_range_flag != 0;
      heif_nclx_color_profile_free(nclx);
    }
    Weights(matrix, kr_, kb_);
    return true;
  }

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (row >= format_.cy) return 0;
    const uint32_t y = format_.cy - 1 - row;
    uint8_t* const start = out;
    for (uint32_t x = 0; x < format_.cx; ++x, out += 3) {
      float r, g, b;
      if (kind_ == Kind::kGrey) {
        r = g = b = Luma(planes_[0].At(x, y));
      } else if (kind_ == Kind::kRgb) {
        r = planes_[0].At(x, y) * planes_[0].scale;
        g = planes_[1].At(x, y) * planes_[1].scale;
        b = planes_[2].At(x, y) * planes_[2].scale;
      } else {
        // The chroma sample that covers this pel.
        const uint32_t cx = x >> chromaX_, cy = y >> chromaY_;
        const float l = Luma(planes_[0].At(x, y));
        const float pb = Chroma(planes_[1], planes_[1].At(cx, cy));
        const float pr = Chroma(planes_[2], planes_[2].At(cx, cy));
        r = l + 2 * (1 - kr_) * pr;
        b = l + 2 * (1 - kb_) * pb;
        g = (l - kr_ * r - kb_ * b) / (1 - kr_ - kb_);
      }
      if (!alpha_) {
        out[0] = Clamp(b);
        out[1] = Clamp(g);
        out[2] = Clamp(r);
        continue;
      }
      const float a = planes_[3].At(x, y) * planes_[3].scale;
      const float keep = premultiplied_ ? 255 : a;
      const float under = kPaleGray * (255 - a);
      out[0] = Clamp((b * keep + under) / 255);
      out[1] = Clamp((g * keep + under) / 255);
      out[2] = Clamp((r * keep + under) / 255);
    }
    conversion_.Convert(start, start, format_.cx);
    return stride_;
  }

 private:
  enum class Kind { kYCbCr, kRgb, kGrey };

  bool Take(int index, heif_channel channel, uint32_t width, uint32_t height) {
    const heif_image* img = image_.get();
    return planes_[index].Take(img, channel) && heif_image_get_width(img, channel) >= static_cast<int>(width) &&
           heif_image_get_height(img, channel) >= static_cast<int>(height);
  }

  // Luma on 0..255 and colour difference on -127.5..127.5, from the
  // file's range (narrow range: 16..235 and 16..240 at 8 bits, scaled
  // with the depth).
  float Luma(unsigned v) const {
    const Plane& p = planes_[0];
    if (fullRange_) return v * p.scale;
    const float unit = std::ldexp(1.0f, static_cast<int>(p.bits) - 8);
    return (static_cast<float>(v) - 16 * unit) * 255 / (219 * unit);
  }
  float Chroma(const Plane& p, unsigned v) const {
    const float mid = std::ldexp(1.0f, static_cast<int>(p.bits) - 1);
    if (fullRange_) return (static_cast<float>(v) - mid) * p.scale;
    const float unit = std::ldexp(1.0f, static_cast<int>(p.bits) - 8);
    return (static_cast<float>(v) - mid) * 255 / (224 * unit);
  }

  std::unique_ptr<heif_image, void (*)(const heif_image*)> image_;
  Conversion conversion_;
  Kind kind_ = Kind::kYCbCr;
  unsigned chromaX_ = 0, chromaY_ = 0;  // the chroma planes' subsampling, as shifts
  Plane planes_[4];  // Y Cb Cr or R G B, then alpha
  bool alpha_ = false;
  bool premultiplied_ = false;
  bool fullRange_ = true;
  float kr_ = 0.299f, kb_ = 0.114f;
};

std::unique_ptr<ImageReader> OpenHeif(File file) {
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  if (bytes.empty()) return nullptr;
  // AV1 pictures belong to the AVIF procedure; libheif's own AV1 path
  // loses memory on damaged ones.
  for (std::string_view type : ItemTypes(bytes))
    if (type == "av01") return nullptr;
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) return nullptr;
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
      heif_error_Ok)
    return nullptr;
  heif_context_set_max_decoding_threads(context.get(), static_cast<int>(UsableProcessors()));

  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) return nullptr;
  std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
  // The size the file claims: refused before the library allocates for it.
  int claimedWidth = heif_image_handle_get_width(handle.get());
  int claimedHeight = heif_image_handle_get_height(handle.get());
  if (claimedWidth <= 0 || claimedHeight <= 0 ||
      !ImageFits(static_cast<uint64_t>(claimedWidth), static_cast<uint64_t>(claimedHeight), kDecodeBytesPerPel))
    return nullptr;

  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) return nullptr;
  // A damaged stream is an error, not a picture with grey holes.
  options->strict_decoding = 1;
  dos::Checkpoint();
  heif_image* rawImage = nullptr;
  // The coded planes as they are: this reader converts them.
  heif_error decoded =
      heif_decode_image(handle.get(), &rawImage, heif_colorspace_undefined, heif_chroma_undefined, options.get());
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
  dos::Checkpoint();
  if (decoded.code != heif_error_Ok || !image) return nullptr;

  // A coded picture larger than the item's claim (coders pad to whole
  // blocks; a damaged file may code hundreds of megapixels in a few bytes)
  // is cut to the claim, which alone was checked against the memory there is.
  const int width = std::min(heif_image_get_primary_width(image.get()), claimedWidth);
  const int height = std::min(heif_image_get_primary_height(image.get()), claimedHeight);
  if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxSide) || height > static_cast<int>(kMaxSide))
    return nullptr;
  ImageFormat format;
  format.cx = static_cast<ULONG>(width);
  format.cy = static_cast<ULONG>(height);
  format.bitCount = 24;
  auto reader = std::make_unique<HeifReader>(format, std::move(image),
                                             Conversion::For(ColourOf(handle.get()), PelLayout::Bgr));
  if (!reader->Start()) return nullptr;
  return reader;
}

}  // namespace

const IOProc kHeifProc{
    mmioFOURCC('H', 'E', 'I', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "HEIC",
    IdentifyHeif, OpenHeif,
};

}  // namespace mmio
