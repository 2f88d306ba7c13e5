// Camera raw files through LibRaw: DNG and the makers' own formats. The
// largest embedded preview that LibRaw finds is shown when it is at least a
// quarter of the sensor's size on the longer side (a JPEG preview is read
// in place by the JPEG procedure); otherwise the raw data is developed at
// half size with the camera's white balance. Either way the camera's
// orientation is applied. A TIFF-based file that LibRaw turns down goes to
// the TIFF procedure.
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes.h"
#include "doscalls/thread_control.h"
#include "jpeg.h"
#include "limits.h"

namespace mmio {
namespace {

constexpr uint64_t kMaxRawPacking = 64;

// LibRaw reads through this: a File with a block buffer in front, since
// some decoders take their data a byte at a time.
class FileDatastream : public LibRaw_abstract_datastream {
 public:
  explicit FileDatastream(const File& file) : file_(file), block_(64 * 1024) {}

  int valid() override { return 1; }
  int read(void* out, size_t size, size_t count) override {
    if (size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t want = size * count;
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < want) {
      if (!Buffered() && !Fill()) break;
      size_t n = std::min(want - done, static_cast<size_t>(filledEnd_ - position_));
      std::memcpy(to + done, &block_[position_ - filledStart_], n);
      position_ += n;
      done += n;
    }
    return static_cast<int>(done / size);
  }
  int seek(INT64 offset, int whence) override {
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(position_) : whence == SEEK_END ? size() : 0;
    int64_t to = base + offset;
    if (to < 0) return -1;
    position_ = static_cast<uint64_t>(to);
    return 0;
  }
  INT64 tell() override { return static_cast<INT64>(position_); }
  INT64 size() override { return static_cast<INT64>(file_.Size()); }
  int get_char() override {
    if (!Buffered() && !Fill()) return -1;
    return block_[position_++ - filledStart_];
  }
  char* gets(char* out, int n) override {
    if (n <= 0) return nullptr;
    int i = 0;
    while (i < n - 1) {
      int c = get_char();
      if (c < 0) break;
      out[i++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    out[i] = '\0';
    return i ? out : nullptr;
  }
  // One word of text, read as the format says.
  int scanf_one(const char* format, void* value) override {
    char word[64];
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    size_t n = 0;
    while (c > ' ' && n < sizeof word - 1) {
      word[n++] = static_cast<char>(c);
      c = get_char();
    }
    word[n] = '\0';
    if (n == 0) return -1;
    return std::sscanf(word, format, value);
  }
  int eof() override { return position_ >= file_.Size(); }
  void* make_jas_stream() override { return nullptr; }

 private:
  bool Buffered() const { return position_ >= filledStart_ && position_ < filledEnd_; }
  bool Fill() {
    size_t got = file_.ReadAt(position_, block_.data(), block_.size());
    filledStart_ = position_;
    filledEnd_ = position_ + got;
    return got > 0;
  }

  const File& file_;
  std::vector<uint8_t> block_;
  uint64_t position_ = 0;
  uint64_t filledStart_ = 0, filledEnd_ = 0;
};

bool StartsWith(std::span<const uint8_t> b, size_t at, const char* text) {
  size_t n = std::strlen(text);
  return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

bool IsTiff(std::span<const uint8_t> b) {
  return b.size() >= 8 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                           (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
}

// A TIFF whose first directory marks it as a raw: a DNG version, the
// colour filter or linear raw forms, sub-directories (where cameras keep
// the raw data behind a preview), or a makers' own compression. The
// directory may lie past the first bytes (writers that put it after the
// data), so it is read from the file then.
bool TiffHoldsRaw(const FileHead& head) {
  std::span<const uint8_t> b = head.bytes;
  const bool little = b[0] == 'I';
  auto u16 = [&](const uint8_t* p) { return little ? Le16(p) : Be16(p); };
  if (StartsWith(b, 8, "CR\x02")) return true;  // Canon CR2
  const uint64_t ifd = little ? Le32(&b[4]) : Be32(&b[4]);
  constexpr unsigned kMaxEntries = 512;
  std::vector<uint8_t> directory(2 + 12 * kMaxEntries);
  size_t got = 0;
  if (ifd < b.size()) {
    got = std::min(directory.size(), static_cast<size_t>(b.size() - ifd));
    std::memcpy(directory.data(), &b[ifd], got);
  } else if (head.file) {
    got = head.file->ReadAt(ifd, directory.data(), directory.size());
  }
  if (got < 2) return false;
  const unsigned entries = std::min<unsigned>(u16(directory.data()), kMaxEntries);
  for (unsigned i = 0; i < entries && 2 + 12 * (i + 1) <= got; ++i) {
    const uint8_t* entry = &directory[2 + 12 * i];
    unsigned tag = u16(entry), value = u16(entry + 8);
    constexpr unsigned kDngVersion = 0xC612, kSubIfds = 0x014A, kPhotometric = 0x0106, kCompression = 0x0103;
    if (tag == kDngVersion || tag == kSubIfds) return true;
    if (tag == kPhotometric && (value == 32803 /* CFA */ || value == 34892 /* linear raw */)) return true;
    if (tag == kCompression && (value == 32767 || value == 32769 || value == 32770 || value == 32867 ||
                                value == 34713 || value == 65000 || value == 65535))
      return true;
  }
  return false;
}

bool IdentifyRaw(const FileHead& head) {
  const auto& b = head.bytes;
  if (IsTiff(b)) return TiffHoldsRaw(head);
  return StartsWith(b, 0, "FUJIFILMCCD-RAW") ||                                                 // RAF
         (b.size() >= 4 && b[0] == 0 && StartsWith(b, 1, "MRM")) ||                            // MRW
         StartsWith(b, 0, "IIRO") || StartsWith(b, 0, "IIRS") || StartsWith(b, 0, "MMOR") ||  // ORF
         (b.size() >= 4 && StartsWith(b, 0, "IIU") && b[3] == 0) ||                            // RW2, RWL
         StartsWith(b, 6, "HEAPCCDR") ||                                                       // CRW
         StartsWith(b, 4, "ftypcrx ") ||                                                       // CR3
         StartsWith(b, 0, "FOVb") ||                                                           // X3F
         StartsWith(b, 0, "IIII") ||                                                           // IIQ
         StartsWith(b, 0, "ARRI");
}

// LibRaw's flip (dcraw's: 1 mirror left-right, 2 top-bottom, 4 transpose)
// as an EXIF orientation.
unsigned FlipToOrientation(int flip) {
  static constexpr unsigned kOrientation[8] = {1, 2, 4, 3, 5, 8, 6, 7};
  return kOrientation[flip & 7];
}

// Killing the thread cancels LibRaw's work from within; the caller's next
// Checkpoint then ends the thread.
int Progress(void*, enum LibRaw_progress, int, int) { return dos::KillRequested() ? 1 : 0; }
void Quiet(void*, const char*, const int) {}
void QuietMemory(void*, const char*, const char*) {}

// The file and one LibRaw reading it: LibRaw is large, so it lives on the
// heap, and the stream keeps the file's address.
struct Raw {
  explicit Raw(File f)
      : file(std::move(f)), stream(file), processor(std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE)) {
    processor->set_progress_handler(Progress, nullptr);
    processor->set_dataerror_handler(Quiet, nullptr);
    processor->set_memerror_handler(QuietMemory, nullptr);
  }
  File file;
  FileDatastream stream;
  std::unique_ptr<LibRaw> processor;
};

// The development, made at the first row read: LibRaw's image (RGB, top row
// first, already turned) is where the rows come from.
class DevelopedReader : public ImageReader {
 public:
  DevelopedReader(const ImageFormat& format, std::unique_ptr<Raw> raw) : ImageReader(format), raw_(std::move(raw)) {
    libraw_output_params_t& params = raw_->processor->imgdata.params;
    params.half_size = 1;
    params.use_camera_wb = 1;
    params.output_bps = 8;
  }
  ~DevelopedReader() override {
    if (image_) LibRaw::dcraw_clear_mem(image_);
  }

  size_t ReadRow(ULONG row, uint8_t* out) override {
    if (!developed_) {
      developed_ = true;
      Develop();
    }
    if (!image_ || row >= format_.cy) return 0;
    const uint8_t* rgb = image_->data + static_cast<size_t>(format_.cy - 1 - row) * format_.cx * 3;
    for (uint32_t x = 0; x < format_.cx; ++x, rgb += 3, out += 3) {
      out[0] = rgb[2];
      out[1] = rgb[1];
      out[2] = rgb[0];
    }
    return stride_;
  }

 private:
  void Develop() {
    LibRaw& p = *raw_->processor;
    dos::Checkpoint();
    bool unpacked = p.unpack() == LIBRAW_SUCCESS;
    dos::Checkpoint();
    if (!unpacked || p.dcraw_process() != LIBRAW_SUCCESS) return;
    dos::Checkpoint();
    int error = 0;
    libraw_processed_image_t* image = p.dcraw_make_mem_image(&error);
    if (!image) return;
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 || image->width != format_.cx ||
        image->height != format_.cy) {
      LibRaw::dcraw_clear_mem(image);
      return;
    }
    image_ = image;
    raw_.reset();  // the raw data and LibRaw's working image go now
  }

  std::unique_ptr<Raw> raw_;
  libraw_processed_image_t* image_ = nullptr;
  bool developed_ = false;
};

std::unique_ptr<ImageReader> OpenRaw(File file) {
  auto raw = std::make_unique<Raw>(std::move(file));
  LibRaw& p = *raw->processor;
  if (p.open_datastream(&raw->stream) != LIBRAW_SUCCESS) {
    // A TIFF that only looked like a raw.
    uint8_t head[8];
    if (raw->file.ReadAt(0, head, sizeof head) == sizeof head && IsTiff(std::span<const uint8_t>(head, sizeof head)))
      return kTiffProc.open(std::move(raw->file));
    return nullptr;
  }
  const libraw_image_sizes_t& sizes = p.imgdata.sizes;
  const unsigned sensorSide = std::max(sizes.width, sizes.height);
  if (sensorSide == 0) return nullptr;

  const INT64 offset = p.get_internal_data_pointer()->internal_data.toffset;
  const unsigned length = p.imgdata.thumbnail.tlength;
  if (p.is_jpeg_thumb() && offset > 0 && length > 0 && static_cast<uint64_t>(offset) + length <= raw->file.Size()) {
    if (auto copy = raw->file.Duplicate()) {
      std::unique_ptr<ImageReader> preview =
          OpenEmbeddedJpeg(std::move(*copy), static_cast<uint64_t>(offset), length, FlipToOrientation(sizes.flip));
      if (preview && 4ull * std::max(preview->Format().cx, preview->Format().cy) >= sensorSide) return preview;
    }
  }

  // Half size takes every other row and column of the visible area.
  ImageFormat format;
  format.cx = (sizes.width + 1u) / 2;
  format.cy = (sizes.height + 1u) / 2;
  if (sizes.flip & 4) std::swap(format.cx, format.cy);
  format.bitCount = 24;
  // LibRaw keeps the raw data, its working image (8 bytes a pel) and the
  // developed one (3) at once.
  // Raw data packs a few times at most: a file far smaller than its data
  // claims a forged size.
  const uint64_t rawBytes = static_cast<uint64_t>(sizes.raw_width) * sizes.raw_height * 2;
  if (rawBytes > raw->file.Size() * kMaxRawPacking + (1u << 20) || rawBytes > AvailableMemory() / 2 ||
      !ImageFits(format.cx, format.cy, 8 + 3))
    return nullptr;
  return std::make_unique<DevelopedReader>(format, std::move(raw));
}

}  // namespace

const IOProc kRawProc{
    mmioFOURCC('R', 'A', 'W', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "DNG",
    IdentifyRaw, OpenRaw,
};

}  // namespace mmio
