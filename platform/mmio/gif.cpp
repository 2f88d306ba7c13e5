// GIF: the first frame, interlaced or not, as 8-bit indices on the logical
// screen; the transparent index and the screen around the frame show pale
// grey. giflib reads the blocks, the pels come from our own LZW decoder.
//
// Lines come top first and the bottom row goes out first, so the whole
// frame is decoded before the first row is handed out. Once the rows are
// asked for, a helper thread decodes it while the caller makes its bitmap;
// it takes the reading thread's priority, as Linux threads take their
// maker's, and stops within a line when the reader goes, also when the
// reading thread is killed while it waits.
#include <gif_lib.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "buffered_reader.h"
#include "byte_stream.h"
#include "colour.h"
#include "doscalls/thread_control.h"
#include "gif_lzw.h"
#include "limits.h"
#include "pixels.h"

namespace mmio {
namespace {

// LZW with 12-bit codes never yields more than 4096 pels per code.
constexpr uint64_t kMaxPelsPerByte = 4096 * 8 / 12 + 1;

bool IdentifyGif(const FileHead& head) {
  const auto& b = head.bytes;
  return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

// giflib's read callback: UserData is the ByteStream that OpenGif passed to DGifOpen. A count
// below n tells giflib that the data ran out.
int ReadSource(GifFileType* gif, GifByteType* out, int n) {
  return static_cast<int>(static_cast<ByteStream*>(gif->UserData)->Read(out, static_cast<size_t>(n)));
}

// Closes giflib's state on each early return of OpenGif and later with the reader. Both places
// declare it after the stream, so it is destroyed first, while UserData still points to a live
// object.
struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    if (gif) {
      int error;
      DGifCloseFile(gif, &error);
    }
  }
};

// OpenGif widens the screen to hold the frame, so left + width never exceeds cx and top + height
// never exceeds cy; the margin arithmetic in Decode relies on this.
struct Frame {
  uint32_t left, top, width, height;
  bool interlaced;
  uint8_t fill;  // index shown where nothing is drawn
};

class GifReader : public BufferedReader {
 public:
  GifReader(const ImageFormat& format, std::unique_ptr<ByteStream> source, std::unique_ptr<GifHandle> handle,
            File file, const Frame& frame)
      : BufferedReader(format, RowStride(format.cx, 8)),
        file_(std::move(file)),
        source_(std::move(source)),
        handle_(std::move(handle)),
        frame_(frame) {
    // The stream was built on OpenGif's own File, which has been moved from by now and holds no
    // descriptor, so it is handed file_ instead.
    source_->Follow(file_);
  }

  ~GifReader() override {
    stop_ = true;
    if (helper_.joinable()) helper_.join();
  }

  void ReadAhead() override {
    if (!buffer_.Valid() || helper_.joinable()) return;
    try {
      helper_ = std::thread([this] {
        DecodeFrame(true);
        {
          std::lock_guard guard(lock_);
          decoded_ = true;
        }
        done_.notify_all();
      });
      pthread_setname_np(helper_.native_handle(), "picmoor-gif");
    } catch (const std::system_error&) {
      // Without a helper the first read decodes.
    }
  }

 protected:
  void Decode() override {
    if (!helper_.joinable()) {
      DecodeFrame(false);
      return;
    }
    // Waits in short steps, so that a suspend or a kill of this thread is
    // honoured while the helper works.
    std::unique_lock guard(lock_);
    while (!decoded_) {
      if (done_.wait_for(guard, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
        guard.unlock();
        dos::Checkpoint();
        guard.lock();
      }
    }
  }

 private:
  // onHelper: stops when the reader goes; otherwise this is the reading
  // thread, which may be suspended or killed between lines.
  void DecodeFrame(bool onHelper) {
    // Only what the frame leaves uncovered is filled: the frame's rows
    // overwrite the rest.
    const uint32_t right = frame_.left + frame_.width;
    for (uint32_t row = 0; row < format_.cy; ++row) {
      uint8_t* line = buffer_.Row(row);
      uint32_t fromTop = format_.cy - 1 - row;
      if (fromTop < frame_.top || fromTop >= frame_.top + frame_.height) {
        std::memset(line, frame_.fill, format_.cx);
        buffer_.MarkFilled(row);
        continue;
      }
      std::memset(line, frame_.fill, frame_.left);
      std::memset(line + right, frame_.fill, format_.cx - right);
    }
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(handle_->gif, &codeSize, &block) != GIF_OK) return;
    auto lzw = std::make_unique<GifLzw>(codeSize, [gif = handle_->gif, block, taken = false]() mutable {
      if (taken && DGifGetCodeNext(gif, &block) != GIF_OK) block = nullptr;
      taken = true;
      return block ? std::span<const uint8_t>(block + 1, block[0]) : std::span<const uint8_t>();
    });
    // Each line goes straight to its place, interlaced passes too.
    static constexpr uint32_t kStart[4] = {0, 4, 2, 1};
    static constexpr uint32_t kStep[4] = {8, 8, 4, 2};
    unsigned passes = frame_.interlaced ? 4 : 1;
    unsigned n = 0;
    for (unsigned pass = 0; pass < passes; ++pass) {
      uint32_t start = frame_.interlaced ? kStart[pass] : 0;
      uint32_t step = frame_.interlaced ? kStep[pass] : 1;
      for (uint32_t y = start; y < frame_.height; y += step) {
        if (onHelper) {
          if (stop_.load(std::memory_order_relaxed)) return;
        } else if (n++ % 16 == 0) {
          dos::Checkpoint();
        }
        uint32_t fromTop = frame_.top + y;
        if (!lzw->Line(TopRow(fromTop) + frame_.left, frame_.width)) return;
        MarkTopRow(fromTop);
      }
    }
  }

  File file_;
  std::unique_ptr<ByteStream> source_;
  std::unique_ptr<GifHandle> handle_;
  Frame frame_;

  std::thread helper_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable done_;
  bool decoded_ = false;  // by the helper
};

std::unique_ptr<ImageReader> OpenGif(File file) {
  auto source = std::make_unique<ByteStream>(file);
  auto handle = std::make_unique<GifHandle>();
  int error = 0;
  handle->gif = DGifOpen(source.get(), ReadSource, &error);
  GifFileType* gif = handle->gif;
  if (!gif) return nullptr;

  // Walk to the first image, taking the transparency of the graphic
  // control block before it.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return nullptr;
    if (type == TERMINATE_RECORD_TYPE) return nullptr;
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code;
    GifByteType* ext = nullptr;
    if (DGifGetExtension(gif, &code, &ext) != GIF_OK) return nullptr;
    while (ext) {
      // ext[0] is the length of the block's data, which starts at ext[1]: bit 0 there says whether
      // the index in ext[4] is transparent. A later control block replaces an earlier one, also
      // when it turns transparency off.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      if (DGifGetExtensionNext(gif, &ext) != GIF_OK) return nullptr;
    }
  }
  if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;
  const GifImageDesc& desc = gif->Image;
  if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0) return nullptr;

  Frame frame{static_cast<uint32_t>(desc.Left), static_cast<uint32_t>(desc.Top), static_cast<uint32_t>(desc.Width),
              static_cast<uint32_t>(desc.Height), desc.Interlace, 0};
  ImageFormat format;
  // A frame that sticks out enlarges the screen: SWidth 100 with a frame at left 90 of width 20
  // gives cx 110.
  format.cx = std::max<uint32_t>(static_cast<uint32_t>(std::max(gif->SWidth, 0)), frame.left + frame.width);
  format.cy = std::max<uint32_t>(static_cast<uint32_t>(std::max(gif->SHeight, 0)), frame.top + frame.height);
  format.bitCount = 8;
  uint64_t pels = static_cast<uint64_t>(format.cx) * format.cy;
  // Refuses dimensions that the file is too short to hold, before a reader is made for them. The
  // factor is 2731, so a file of 1000 bytes may claim at most 2731000 + 1048576 = 3779576 pels.
  if (pels > file.Size() * kMaxPelsPerByte + (1u << 20) || !ImageFits(format.cx, format.cy, 1)) return nullptr;

  // The frame's own colour table wins over the screen's; with neither, the indices become a ramp
  // of 256 greys.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  unsigned colours = map ? static_cast<unsigned>(std::clamp(map->ColorCount, 0, 256)) : 256;
  for (unsigned i = 0; i < colours; ++i) {
    if (map) {
      const GifColorType& c = map->Colors[i];
      format.palette[i] = RGB2{c.Blue, c.Green, c.Red, 0};
    } else {
      format.palette[i] = RGB2{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
  }
  // GIF says nothing of its colours: sRGB, to the display's. Pale grey is
  // the display's already.
  Conversion::For(FileColour{}, PelLayout::Bgr).ConvertPalette(format.palette, colours);
  // Picks the index for uncovered pels, after the conversion so that the grey stays as it is. The
  // transparent index serves if there is one, even beyond the table: index 20 with 16 colours
  // makes colours 21. Otherwise a table of 16 gains grey as entry 16. A full table has no room for
  // it, and the file's background index is used.
  if (transparent >= 0 && static_cast<unsigned>(transparent) < 256) {
    format.palette[transparent] = RGB2{kPaleGray, kPaleGray, kPaleGray, 0};
    colours = std::max(colours, static_cast<unsigned>(transparent) + 1);
    frame.fill = static_cast<uint8_t>(transparent);
  } else if (colours < 256) {
    format.palette[colours] = RGB2{kPaleGray, kPaleGray, kPaleGray, 0};
    frame.fill = static_cast<uint8_t>(colours++);
  } else {
    frame.fill = static_cast<uint8_t>(gif->SBackGroundColor);
  }
  format.colorsUsed = colours;

  return std::make_unique<GifReader>(format, std::move(source), std::move(handle), std::move(file), frame);
}

}  // namespace

const IOProc kGifProc{
    mmioFOURCC('G', 'I', 'F', 'C'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_IMAGE, MMIO_CANREADTRANSLATED, "GIF",
    IdentifyGif, OpenGif,
};

}  // namespace mmio
