// SVG (and gzip-compressed SVGZ) through librsvg, drawn with cairo at the
// document's own size: its width and height, else its viewBox, else its
// drawing scaled to 1024 pels on the longer side. The document is loaded
// from memory with no base file, so librsvg resolves no reference to
// another file or to the network (data: URLs are all it accepts). It is
// drawn in bands, a kill point between each, into BGR over pale grey.
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "buffered_reader.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "limits.h"
#include "pixels.h"
#include "whole_file.h"

namespace mmio {
namespace {

// Cairo's image surfaces hold at most this many pels a side.
constexpr uint32_t kMaxSvgSide = std::min<uint32_t>(kMaxSide, 32767);
constexpr double kSizeWithoutOne = 1024;
constexpr double kDpi = 96;
// Pels drawn in one band: big enough that a usual image is one band.
constexpr size_t kBandPels = 4 << 20;

// Skips what may come before the root element: a byte-order mark, white
// space, the XML declaration and other processing instructions, comments
// and a document type (with an internal subset). True when the root is
// <svg> (with or without a namespace prefix).
bool RootIsSvg(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto skipPast = [&](std::string_view end) {
    size_t at = text.find(end);
    if (at == std::string_view::npos) return false;
    text.remove_prefix(at + end.size());
    return true;
  };
  for (;;) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    if (text.substr(0, 2) == "<?") {
      if (!skipPast("?>")) return false;
    } else if (text.substr(0, 4) == "<!--") {
      if (!skipPast("-->")) return false;
    } else if (text.substr(0, 9) == "<!DOCTYPE") {
      size_t subset = text.find('[');
      size_t close = text.find('>');
      if (close == std::string_view::npos) return false;
      if (subset != std::string_view::npos && subset < close) {
        text.remove_prefix(subset);
        if (!skipPast("]")) return false;
      }
      if (!skipPast(">")) return false;
    } else {
      break;
    }
  }
  if (text.empty() || text[0] != '<') return false;
  text.remove_prefix(1);
  size_t end = text.find_first_of(" \t\r\n/>");
  if (end == std::string_view::npos) return false;
  std::string_view name = text.substr(0, end);
  size_t colon = name.rfind(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name == "svg";
}

bool IdentifySvg(const FileHead& head) {
  const auto& b = head.bytes;
  if (b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B) {
    // As much of the text as the first bytes hold.
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    std::vector<uint8_t> text(4096);
    z.next_in = const_cast<Bytef*>(b.data());
    z.avail_in = static_cast<uInt>(b.size());
    z.next_out = text.data();
    z.avail_out = static_cast<uInt>(text.size());
    int status = inflate(&z, Z_SYNC_FLUSH);
    size_t got = text.size() - z.avail_out;
    inflateEnd(&z);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
    return RootIsSvg(std::string_view(reinterpret_cast<const char*>(text.data()), got));
  }
  return RootIsSvg(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

struct Handle {
  RsvgHandle* h = nullptr;
  ~Handle() {
    if (h) g_object_unref(h);
  }
};

struct Surface {
  cairo_surface_t* s = nullptr;
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
};

struct Context {
  cairo_t* cr = nullptr;
  ~Context() {
    if (cr) cairo_destroy(cr);
  }
};

// Where the document goes: cairo's transform, then the viewport that
// librsvg fits the document into.
struct Placement {
  double scale = 1, dx = 0, dy = 0;
  RsvgRectangle viewport{};
};

class SvgReader : public BufferedReader {
 public:
  SvgReader(const ImageFormat& format, std::unique_ptr<Handle> handle, const Placement& placement)
      : BufferedReader(format, RowStride(format.cx, 24)), handle_(std::move(handle)), placement_(placement) {}

 protected:
  void Decode() override {
    const uint32_t width = format_.cx, height = format_.cy;
    const uint32_t band = static_cast<uint32_t>(std::clamp<size_t>(kBandPels / width, 1, height));
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
    std::vector<uint8_t> pels(static_cast<size_t>(stride) * band);
    for (uint32_t top = 0; top < height; top += band) {
      dos::Checkpoint();
      const uint32_t rows = std::min(band, height - top);
      std::fill(pels.begin(), pels.end(), 0);
      Surface surface;
      surface.s = cairo_image_surface_create_for_data(pels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                      static_cast<int>(rows), stride);
      if (cairo_surface_status(surface.s) != CAIRO_STATUS_SUCCESS) return;
      {
        Context context;
        context.cr = cairo_create(surface.s);
        cairo_translate(context.cr, 0, -static_cast<double>(top));
        cairo_translate(context.cr, placement_.dx, placement_.dy);
        cairo_scale(context.cr, placement_.scale, placement_.scale);
        GError* error = nullptr;
        if (!rsvg_handle_render_document(handle_->h, context.cr, &placement_.viewport, &error)) {
          g_clear_error(&error);
          return;
        }
      }
      cairo_surface_flush(surface.s);
      // Drawings are in sRGB; brought to the display's before pale grey
      // goes under (the rows lie one after the other).
      conversion_.Convert(pels.data(), pels.data(), width * rows);
      for (uint32_t r = 0; r < rows; ++r) {
        // Premultiplied, in the machine's order: B G R A on this one.
        const uint8_t* in = &pels[static_cast<size_t>(r) * stride];
        uint8_t* out = TopRow(top + r);
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
          unsigned under = (kPaleGray * (255u - in[3]) + 127) / 255;
          out[0] = static_cast<uint8_t>(std::min(255u, in[0] + under));
          out[1] = static_cast<uint8_t>(std::min(255u, in[1] + under));
          out[2] = static_cast<uint8_t>(std::min(255u, in[2] + under));
        }
        MarkTopRow(top + r);
      }
    }
  }

 private:
  std::unique_ptr<Handle> handle_;
  Placement placement_;
  Conversion conversion_ = Conversion::For(FileColour{}, PelLayout::Bgra);
};

// The document's own size in pels, and where it goes; false when it has
// nothing to show.
bool Measure(RsvgHandle* h, double& width, double& height, Placement& placement) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &width, &height)) {
    placement.viewport = {0, 0, width, height};
    return true;
  }
  gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
  RsvgLength w{}, hgt{};
  RsvgRectangle viewBox{};
  rsvg_handle_get_intrinsic_dimensions(h, &hasWidth, &w, &hasHeight, &hgt, &hasViewBox, &viewBox);
  if (hasViewBox) {
    width = viewBox.width;
    height = viewBox.height;
    placement.viewport = {0, 0, width, height};
    return true;
  }
  // Neither: the drawing itself (laid out in a square of the default
  // size, for lengths in percent), its longer side made the default size.
  placement.viewport = {0, 0, kSizeWithoutOne, kSizeWithoutOne};
  RsvgRectangle ink{}, logical{};
  GError* error = nullptr;
  if (!rsvg_handle_get_geometry_for_layer(h, nullptr, &placement.viewport, &ink, &logical, &error)) {
    g_clear_error(&error);
    return false;
  }
  if (!(ink.width > 0 && ink.height > 0)) return false;
  double scale = kSizeWithoutOne / std::max(ink.width, ink.height);
  width = ink.width * scale;
  height = ink.height * scale;
  placement.scale = scale;
  placement.dx = -ink.x * scale;
  placement.dy = -ink.y * scale;
  return true;
}

std::unique_ptr<ImageReader> OpenSvg(File file) {
  // The whole text is parsed at once; it may not take more than a quarter
  // of the memory left.
  if (file.Size() > AvailableMemory() / 4) return nullptr;
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  if (bytes.empty()) return nullptr;

  auto handle = std::make_unique<Handle>();
  GError* error = nullptr;
  handle->h = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (!handle->h) {
    g_clear_error(&error);
    return nullptr;
  }
  rsvg_handle_set_dpi(handle->h, kDpi);

  double width = 0, height = 0;
  Placement placement;
  if (!Measure(handle->h, width, height, placement)) return nullptr;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return nullptr;
  // Too large a document is drawn smaller, whole.
  double fit = std::min(1.0, kMaxSvgSide / std::max(width, height));
  placement.scale *= fit;
  placement.dx *= fit;
  placement.dy *= fit;
  ImageFormat format;
  format.cx = static_cast<ULONG>(std::clamp(std::lround(width * fit), 1L, static_cast<long>(kMaxSvgSide)));
  format.cy = static_cast<ULONG>(std::clamp(std::lround(height * fit), 1L, static_cast<long>(kMaxSvgSide)));
  format.bitCount = 24;
  if (!ImageFits(format.cx, format.cy, 3)) return nullptr;
  return std::make_unique<SvgReader>(format, std::move(handle), placement);
}

}  // namespace

const IOProc kSvgProc{
    mmioFOURCC('S', 'V', 'G', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "SVG",
    IdentifySvg, OpenSvg,
};

}  // namespace mmio
