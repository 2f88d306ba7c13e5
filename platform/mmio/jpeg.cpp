// JPEG through libjpeg-turbo: baseline and progressive, greyscale, RGB,
// CMYK and YCCK (Adobe's inverted CMYK too), with the EXIF orientation
// applied and the colours brought to the display's through the embedded
// profile (APP2) or the EXIF colour space. Files with restart markers are
// decoded in bands on several threads, bottom band first; any other is
// decoded whole, straight to BGR in delivery order, at the first row read,
// then handed out bottom first while its pages are released; a file of
// several scans holds its coefficients in decode memory until the output
// pass has left them behind. Library errors come back through a longjmp
// error manager.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "band_reader.h"
#include "buffered_reader.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "exif.h"
#include "jpeg.h"
#include "jpeg_coefficients.h"
#include "limits.h"

namespace mmio {
namespace {

// One bit per 64 pels, with room to spare.
constexpr uint64_t kMaxPelsPerByte = 1024;

bool IdentifyJpeg(const FileHead& head) {
  const auto& b = head.bytes;
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void Silence(j_common_ptr) {}

// Reads the file (or the part of it that holds the JPEG) in large blocks;
// past its end the data ends as if an EOI marker had come, so a truncated
// file decodes as far as it goes.
struct FileSource {
  jpeg_source_mgr pub;
  const File* file;
  uint64_t position = 0;
  uint64_t end = 0;
  std::vector<JOCTET> buffer;

  static FileSource& Of(j_decompress_ptr cinfo) { return *reinterpret_cast<FileSource*>(cinfo->src); }

  static void Init(j_decompress_ptr) {}
  static boolean Fill(j_decompress_ptr cinfo) {
    FileSource& s = Of(cinfo);
    size_t want = s.position < s.end ? static_cast<size_t>(std::min<uint64_t>(s.buffer.size(), s.end - s.position)) : 0;
    size_t got = want ? s.file->ReadAt(s.position, s.buffer.data(), want) : 0;
    s.position += got;
    if (got == 0) {
      WARNMS(cinfo, JWRN_JPEG_EOF);
      s.buffer[0] = 0xFF;
      s.buffer[1] = JPEG_EOI;
      got = 2;
    }
    s.pub.next_input_byte = s.buffer.data();
    s.pub.bytes_in_buffer = got;
    return TRUE;
  }
  static void Skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    FileSource& s = Of(cinfo);
    auto n = static_cast<size_t>(count);
    if (n <= s.pub.bytes_in_buffer) {
      s.pub.next_input_byte += n;
      s.pub.bytes_in_buffer -= n;
      return;
    }
    s.position += n - s.pub.bytes_in_buffer;
    s.pub.bytes_in_buffer = 0;
  }
  static void Term(j_decompress_ptr) {}
};

// The library's decompressor with its error manager: one owner.
struct LibraryDecompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager error{};

  LibraryDecompressor() {
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = Silence;
    jpeg_create_decompress(&cinfo);
  }
  ~LibraryDecompressor() { jpeg_destroy_decompress(&cinfo); }
  LibraryDecompressor(const LibraryDecompressor&) = delete;
  LibraryDecompressor& operator=(const LibraryDecompressor&) = delete;

  // Runs one library step; false when the library reported an error. The
  // step must hold nothing that needs destroying: the jump skips it.
  template <class Step>
  bool Guarded(Step&& step) {
    if (setjmp(error.jump)) return false;
    step();
    return true;
  }
};

// The decompressor of a whole file, reading it through its own source.
struct Decompressor : LibraryDecompressor {
  FileSource source{};
  File file;
  JpegCoefficients coefficients{cinfo};

  Decompressor(File f, uint64_t start, uint64_t end) : file(std::move(f)) {
    source.file = &file;
    source.position = start;
    source.end = end;
    source.buffer.resize(256 * 1024);
    source.pub.init_source = FileSource::Init;
    source.pub.fill_input_buffer = FileSource::Fill;
    source.pub.skip_input_data = FileSource::Skip;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = FileSource::Term;
    cinfo.src = &source.pub;
  }

  // Where the library stands in the file: after the header, the first
  // byte of the scan's coded data.
  uint64_t Position() const { return source.position - source.pub.bytes_in_buffer; }
};

bool Cmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

class JpegReader : public BufferedReader {
 public:
  JpegReader(const ImageFormat& format, std::unique_ptr<Decompressor> decompressor, unsigned orientation,
             Conversion conversion)
      : BufferedReader(format, RowStride(format.cx, 24)),
        d_(std::move(decompressor)),
        orientation_(orientation),
        conversion_(std::move(conversion)) {}

 protected:
  void Decode() override {
    jpeg_decompress_struct& cinfo = d_->cinfo;
    // A file of several scans has now been read whole into its coefficients.
    if (!d_->Guarded([&] { jpeg_start_decompress(&cinfo); })) return;
    d_->coefficients.ReleaseBehindReads();
    const uint32_t width = cinfo.output_width;
    const uint32_t height = cinfo.output_height;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    const bool inverted = cinfo.saw_Adobe_marker;
    const bool direct = orientation_ <= 4 && !cmyk;

    // Rows decoded in one step; scratch holds them unless they go straight
    // to the buffer. Rows in the buffer are converted there while the next
    // ones decode. Scratch has two sets that take turns: one set's rows are
    // converted on the workers while the other's decode, and are placed
    // once the next set is decoded.
    constexpr uint32_t kBatch = 16;
    const size_t scratchRow = static_cast<size_t>(width) * (cmyk ? 4 : 3);
    std::vector<JSAMPLE> scratch(direct ? 0 : scratchRow * kBatch * 2);
    JSAMPROW rows[kBatch];
    std::vector<uint8_t> bgr(direct ? 0 : static_cast<size_t>(width) * 3 * kBatch * 2);
    BackgroundConversion background(conversion_);
    struct Turn {
      explicit Turn(const Conversion& c) : conversion(c) {}
      BackgroundConversion conversion;
      uint8_t* converted[kBatch]{};
      uint32_t first = 0, count = 0;
    };
    Turn turns[2] = {Turn(conversion_), Turn(conversion_)};
    auto place = [&](Turn& t) {
      t.conversion.Wait();
      for (uint32_t i = 0; i < t.count; ++i) Place(t.first + i, t.converted[i], width, height);
      t.count = 0;
    };

    unsigned turn = 0;
    bool complete = true;
    while (cinfo.output_scanline < height) {
      dos::Checkpoint();
      uint32_t first = cinfo.output_scanline;
      uint32_t count = std::min(kBatch, height - first);
      for (uint32_t i = 0; i < count; ++i)
        rows[i] = direct ? TargetRow(first + i) : &scratch[(turn * kBatch + i) * scratchRow];
      JDIMENSION got = 0;
      bool ok = true;
      while (got < count && ok) {
        JDIMENSION n = 0;
        ok = d_->Guarded([&] { n = jpeg_read_scanlines(&cinfo, rows + got, count - got); });
        got += n;
        if (n == 0) break;
      }
      if (direct) {
        for (uint32_t i = 0; i < got; ++i) Place(first + i, rows[i], width, height);
        // After Place, which mirrors rows in place.
        background.Submit(rows, rows, got, width);
      } else {
        Turn& t = turns[turn];
        for (uint32_t i = 0; i < got; ++i) t.converted[i] = cmyk ? &bgr[(turn * kBatch + i) * width * 3] : rows[i];
        t.first = first;
        t.count = got;
        if (conversion_) {
          t.conversion.Submit(rows, t.converted, got, width);
        } else if (cmyk) {
          for (uint32_t i = 0; i < got; ++i) CmykToBgr(rows[i], t.converted[i], width, inverted);
        }
        turn = 1 - turn;
        place(turns[turn]);  // the set before, converted meanwhile
      }
      if (!ok || got < count) {
        complete = false;
        break;
      }
    }
    if (!direct) place(turns[1 - turn]);
    if (!complete) return;
    d_->Guarded([&] { jpeg_finish_decompress(&cinfo); });
  }

 private:
  // The buffer row that source row y becomes, for the orientations that
  // keep rows whole.
  uint32_t TargetIndex(uint32_t y) const { return orientation_ <= 2 ? format_.cy - 1 - y : y; }
  uint8_t* TargetRow(uint32_t y) { return buffer_.Row(TargetIndex(y)); }

  static void CmykToBgr(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
      unsigned c = in[0], m = in[1], y = in[2], k = in[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[0] = static_cast<uint8_t>((y * k + 127) / 255);
      out[1] = static_cast<uint8_t>((m * k + 127) / 255);
      out[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
  }

  // Puts decoded source row y (BGR) where the orientation wants it.
  void Place(uint32_t y, const uint8_t* line, uint32_t width, uint32_t height) {
    if (orientation_ <= 4) {
      uint8_t* target = TargetRow(y);
      if (target != line) std::memcpy(target, line, static_cast<size_t>(width) * 3);
      if (orientation_ == 2 || orientation_ == 3) MirrorRow(target, width);
      buffer_.MarkFilled(TargetIndex(y));
      return;
    }
    // Transposed: source column x becomes an output row, source row y a
    // column of it.
    uint32_t column = (orientation_ == 5 || orientation_ == 8) ? y : height - 1 - y;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t fromTop = (orientation_ == 5 || orientation_ == 6) ? x : width - 1 - x;
      uint32_t row = format_.cy - 1 - fromTop;
      std::memcpy(buffer_.Row(row) + 3 * column, line + 3 * x, 3);
      if (y == 0) buffer_.MarkFilled(row);
    }
  }

  static void MirrorRow(uint8_t* row, uint32_t width) {
    for (uint32_t a = 0, b = width - 1; a < b; ++a, --b)
      for (int c = 0; c < 3; ++c) std::swap(row[3 * a + c], row[3 * b + c]);
  }

  std::unique_ptr<Decompressor> d_;
  unsigned orientation_;
  Conversion conversion_;
};

// ---- Files with restart markers: bands decoded on several threads.
//
// Each band is a run of whole restart intervals that covers whole MCU rows.
// A helper decodes it as a small file of its own: the file's tables and
// frame (the frame as tall as the band) followed by the band's coded data,
// its restart markers numbered from 0, and an end marker. Chroma is
// upsampled within each MCU row, as for whole files, so that a band needs
// nothing from its neighbours.

struct RestartLayout {
  std::vector<uint8_t> header;  // the tables and frame, up to the scan's coded data
  size_t heightAt = 0;          // offset in header of the frame's 16-bit height
  std::vector<uint64_t> starts;  // of each interval's coded data in the file
  std::vector<uint64_t> ends;    // of each interval's coded data (its marker follows)
  uint32_t bandRows = 0;
  uint32_t intervalsPerBand = 0;
};

// The segments a band decoder needs: the frame, tables, restart interval,
// the JFIF and Adobe segments that say the colour space, and the scan.
bool KeepSegment(uint8_t marker) {
  return marker == 0xC0 || marker == 0xC1 || marker == 0xC4 || marker == 0xDB || marker == 0xDD ||
         marker == 0xE0 || marker == 0xEE || marker == 0xDA;
}

// The header of the JPEG (from its start in the file) up to scanStart,
// without what bands do not need.
bool CopyHeader(const File& file, uint64_t start, uint64_t scanStart, RestartLayout& layout) {
  if (scanStart - start > (1u << 24)) return false;
  std::vector<uint8_t> head(scanStart - start);
  if (file.ReadAt(start, head.data(), head.size()) != head.size()) return false;
  layout.header = {0xFF, 0xD8};
  size_t at = 2;
  while (at + 4 <= head.size()) {
    if (head[at] != 0xFF) return false;
    uint8_t marker = head[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    size_t length = (size_t{head[at + 2]} << 8) | head[at + 3];
    if (length < 2 || at + 2 + length > head.size()) return false;
    if (KeepSegment(marker)) {
      if (marker == 0xC0 || marker == 0xC1) layout.heightAt = layout.header.size() + 5;
      layout.header.insert(layout.header.end(), head.begin() + at, head.begin() + at + 2 + length);
    }
    at += 2 + length;
    if (marker == 0xDA) return at == head.size() && layout.heightAt != 0;
  }
  return false;
}

// Finds every restart marker of the scan, before `end`; true when there are
// exactly `intervals` intervals, numbered in turn, and the end marker
// follows the last one.
bool FindIntervals(const File& file, uint64_t scanStart, uint64_t end, uint64_t intervals, RestartLayout& layout) {
  layout.starts.assign(1, scanStart);
  layout.ends.clear();
  constexpr size_t kBlock = 1 << 20;
  std::vector<uint8_t> block(kBlock + 1);
  uint64_t blockAt = scanStart;
  auto fill = [&] { return blockAt < end ? file.ReadAt(blockAt, block.data(), std::min<uint64_t>(block.size(), end - blockAt)) : 0; };
  size_t filled = fill();
  size_t at = 0;
  for (;;) {
    if (at + 1 >= filled) {
      // Keep the last byte: a marker's two bytes may straddle the blocks.
      if (filled < block.size()) return false;
      blockAt += at;
      filled = fill();
      at = 0;
      if (filled < 2) return false;
    }
    auto* ff = static_cast<uint8_t*>(std::memchr(block.data() + at, 0xFF, filled - 1 - at));
    if (!ff) {
      at = filled - 1;
      continue;
    }
    at = static_cast<size_t>(ff - block.data());
    uint8_t next = block[at + 1];
    if (next == 0x00 || next == 0xFF) {
      at += 1 + (next == 0x00);
      continue;
    }
    uint64_t markerAt = blockAt + at;
    layout.ends.push_back(markerAt);
    if (next < 0xD0 || next > 0xD7) return next == 0xD9 && layout.starts.size() == intervals;
    if (next != 0xD0 + (layout.starts.size() - 1) % 8 || layout.starts.size() == intervals) return false;
    layout.starts.push_back(markerAt + 2);
    at += 2;
  }
}

// Bands of whole intervals and whole MCU rows, about 64 rows high; false
// when the intervals do not allow at least two bands.
bool PlanBands(const jpeg_decompress_struct& cinfo, const File& file, uint64_t start, uint64_t end, uint64_t scanStart,
               RestartLayout& layout) {
  if (cinfo.restart_interval == 0 || cinfo.progressive_mode || cinfo.arith_code ||
      cinfo.comps_in_scan != cinfo.num_components || Cmyk(cinfo.jpeg_color_space))
    return false;
  const bool interleaved = cinfo.comps_in_scan > 1;
  const uint64_t mcuWidth = interleaved ? 8u * cinfo.max_h_samp_factor : 8u;
  const uint64_t mcuHeight = interleaved ? 8u * cinfo.max_v_samp_factor : 8u;
  const uint64_t perRow = (cinfo.image_width + mcuWidth - 1) / mcuWidth;
  const uint64_t mcuRows = (cinfo.image_height + mcuHeight - 1) / mcuHeight;
  const uint64_t interval = cinfo.restart_interval;
  const uint64_t unitMcus = std::lcm(perRow, interval);
  const uint64_t unitRows = unitMcus / perRow;  // MCU rows in the smallest band
  const uint64_t rowsPerBand = unitRows * std::max<uint64_t>(1, 64 / (unitRows * mcuHeight));
  if (rowsPerBand * 2 > mcuRows) return false;
  if (!CopyHeader(file, start, scanStart, layout)) return false;
  if (!FindIntervals(file, scanStart, end, (perRow * mcuRows + interval - 1) / interval, layout)) return false;
  layout.bandRows = static_cast<uint32_t>(rowsPerBand * mcuHeight);
  layout.intervalsPerBand = static_cast<uint32_t>(rowsPerBand * perRow / interval);
  return true;
}

class RestartBandDecoder : public BandDecoder {
 public:
  RestartBandDecoder(File file, RestartLayout layout, const ImageFormat& format, Conversion conversion,
                     unsigned workers)
      : BandDecoder(layout.bandRows, RowStride(format.cx, 24)),
        file_(std::move(file)),
        layout_(std::move(layout)),
        width_(format.cx),
        height_(format.cy),
        conversion_(std::move(conversion)),
        workers_(workers) {}

  uint32_t DecodeBand(unsigned worker, uint32_t band, uint8_t* rows, const std::atomic<bool>& stop) override {
    auto& state = workers_[worker];
    if (!state) state = std::make_unique<Worker>();
    const uint32_t height = std::min(BandRows(), height_ - band * BandRows());
    if (!BuildStream(band, height, state->stream)) return 0;

    LibraryDecompressor& d = state->decompressor;
    jpeg_decompress_struct& cinfo = d.cinfo;
    uint32_t done = 0;
    bool ok = d.Guarded([&] {
      jpeg_mem_src(&cinfo, state->stream.data(), static_cast<unsigned long>(state->stream.size()));
      jpeg_read_header(&cinfo, TRUE);
      cinfo.out_color_space = JCS_EXT_BGR;
      cinfo.dct_method = JDCT_ISLOW;
      cinfo.do_fancy_upsampling = FALSE;
      jpeg_start_decompress(&cinfo);
    });
    constexpr uint32_t kStep = 16;
    JSAMPROW pointers[kStep];
    while (ok && done < height && !stop) {
      uint32_t count = std::min(kStep, height - done);
      for (uint32_t i = 0; i < count; ++i) pointers[i] = rows + (done + i) * RowBytes();
      JDIMENSION got = 0;
      ok = d.Guarded([&] { got = jpeg_read_scanlines(&cinfo, pointers, count); });
      // Finished rows take the display's colours here, on the helper.
      if (conversion_)
        for (JDIMENSION i = 0; i < got; ++i) conversion_.Convert(pointers[i], pointers[i], width_);
      done += got;
      if (got == 0) break;
    }
    jpeg_abort_decompress(&cinfo);
    return done;
  }

  void EmitRow(const uint8_t* decoded, uint8_t* out, size_t stride) override { std::memcpy(out, decoded, stride); }

 private:
  struct Worker {
    LibraryDecompressor decompressor;
    std::vector<uint8_t> stream;
  };

  // The band as a file of its own.
  bool BuildStream(uint32_t band, uint32_t height, std::vector<uint8_t>& stream) {
    const size_t first = static_cast<size_t>(band) * layout_.intervalsPerBand;
    const size_t last = std::min(first + layout_.intervalsPerBand, layout_.starts.size()) - 1;
    const uint64_t from = layout_.starts[first], to = layout_.ends[last];
    const size_t headerBytes = layout_.header.size();
    stream.resize(headerBytes + (to - from) + 2);
    std::memcpy(stream.data(), layout_.header.data(), headerBytes);
    stream[layout_.heightAt] = static_cast<uint8_t>(height >> 8);
    stream[layout_.heightAt + 1] = static_cast<uint8_t>(height);
    if (file_.ReadAt(from, stream.data() + headerBytes, to - from) != to - from) return false;
    for (size_t i = first; i < last; ++i)
      stream[headerBytes + (layout_.ends[i] - from) + 1] = static_cast<uint8_t>(0xD0 + (i - first) % 8);
    stream[stream.size() - 2] = 0xFF;
    stream[stream.size() - 1] = JPEG_EOI;
    return true;
  }

  File file_;
  RestartLayout layout_;
  uint32_t width_, height_;
  Conversion conversion_;
  std::vector<std::unique_ptr<Worker>> workers_;  // one per helper, made on it
};

// orientation 0: the one the JPEG's own EXIF block gives.
std::unique_ptr<ImageReader> OpenJpegPart(File file, uint64_t offset, uint64_t length, unsigned orientation) {
  auto d = std::make_unique<Decompressor>(std::move(file), offset, offset + length);
  jpeg_decompress_struct& cinfo = d->cinfo;
  Decompressor* raw = d.get();
  if (!raw->Guarded([&] {
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
      }))
    return nullptr;

  const bool ownOrientation = orientation == 0;
  if (ownOrientation) orientation = 1;
  FileColour colour;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    if (ownOrientation && orientation == 1) orientation = ExifOrientation(m->data, m->data_length);
    ExifColourSpace space = ExifColour(m->data, m->data_length);
    colour.srgb = colour.srgb || space == ExifColourSpace::Srgb;
    colour.adobeRgb = colour.adobeRgb || space == ExifColourSpace::AdobeRgb;
  }
  // The library joins the profile's chunks; a damaged set gives none.
  JOCTET* icc = nullptr;
  unsigned iccSize = 0;
  if (raw->Guarded([&] { jpeg_read_icc_profile(&cinfo, &icc, &iccSize); }) && icc) colour.icc.assign(icc, icc + iccSize);
  std::free(icc);

  cinfo.out_color_space = Cmyk(cinfo.jpeg_color_space) ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.dct_method = JDCT_ISLOW;
  // Chroma upsampled within each MCU row: faster, the same for a file
  // decoded whole or in bands, and no different in a fitted preview.
  cinfo.do_fancy_upsampling = FALSE;
  if (!raw->Guarded([&] { jpeg_calc_output_dimensions(&cinfo); })) return nullptr;

  // Huffman coding spends at least a bit on each 8 × 8 block of luma, so a
  // file much smaller than that has a forged size.
  uint64_t pels = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
  if (!cinfo.arith_code && pels > length * kMaxPelsPerByte + (1u << 20)) return nullptr;

  // Files of several scans keep every coefficient until the output pass (2
  // bytes each); the library may never take more than the system has.
  unsigned extra = 3;
  if (jpeg_has_multiple_scans(&cinfo)) {
    double perPel = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      perPel += 2.0 * cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor /
                (cinfo.max_h_samp_factor * cinfo.max_v_samp_factor);
    extra += static_cast<unsigned>(perPel + 0.999);
  }
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(AvailableMemory(), LONG_MAX));

  ImageFormat format;
  bool swapped = orientation >= 5;
  format.cx = swapped ? cinfo.output_height : cinfo.output_width;
  format.cy = swapped ? cinfo.output_width : cinfo.output_height;
  format.bitCount = 24;
  if (!ImageFits(format.cx, format.cy, extra)) return nullptr;
  PelLayout layout = !Cmyk(cinfo.jpeg_color_space) ? PelLayout::Bgr
                     : cinfo.saw_Adobe_marker       ? PelLayout::CmykInverted
                                                    : PelLayout::Cmyk;
  Conversion conversion = Conversion::For(colour, layout);

  RestartLayout bands;
  if (orientation == 1 && PlanBands(cinfo, raw->file, offset, offset + length, raw->Position(), bands)) {
    unsigned workers = BandReader::Workers();
    auto decoder = std::make_unique<RestartBandDecoder>(std::move(raw->file), std::move(bands), format,
                                                        std::move(conversion), workers);
    return std::make_unique<BandReader>(format, std::move(decoder), workers);
  }
  return std::make_unique<JpegReader>(format, std::move(d), orientation, std::move(conversion));
}

std::unique_ptr<ImageReader> OpenJpeg(File file) {
  uint64_t size = file.Size();
  return OpenJpegPart(std::move(file), 0, size, 0);
}

}  // namespace

std::unique_ptr<ImageReader> OpenEmbeddedJpeg(File file, uint64_t offset, uint64_t length, unsigned orientation) {
  return OpenJpegPart(std::move(file), offset, length, orientation);
}

const IOProc kJpegProc{
    mmioFOURCC('J', 'P', 'E', 'G'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "JPG",
    IdentifyJpeg, OpenJpeg,
};

}  // namespace mmio
