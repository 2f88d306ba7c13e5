// A reader for images made of bands that decode on their own (JPEG restart
// intervals, TIFF strips and tiles). Helper threads decode the bands bottom
// band first, a few ahead of the rows handed out, so that the cores share
// the work and the image is never held whole: only the bands in flight are.
//
// The helpers start at the first row read. Linux threads take the
// scheduling of the thread that makes them, so they run at the reading
// thread's priority. They stop when the reader goes, and the reader goes
// when its handle is closed, also when the reading thread is killed while
// it waits for a band.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ioproc.h"

namespace mmio {

class BandDecoder {
 public:
  // rows: rows a band holds (the last may hold fewer); rowBytes: bytes of
  // one decoded row.
  BandDecoder(uint32_t rows, size_t rowBytes) : bandRows_(rows), rowBytes_(rowBytes) {}
  virtual ~BandDecoder() = default;
  BandDecoder(const BandDecoder&) = delete;
  BandDecoder& operator=(const BandDecoder&) = delete;

  uint32_t BandRows() const { return bandRows_; }
  size_t RowBytes() const { return rowBytes_; }

  // Decodes band `band` (counted from the top of the image) into `rows`,
  // its top row first, RowBytes() apart. Returns the rows decoded from the
  // band's top: fewer when the file is damaged, or when `stop` was set,
  // which it checks between steps. Runs on helper `worker` (one of the
  // workers the reader was given), several bands at once on several workers.
  virtual uint32_t DecodeBand(unsigned worker, uint32_t band, uint8_t* rows, const std::atomic<bool>& stop) = 0;

  // The one place where a decoded row becomes a translated row of
  // `stride` bytes; runs on the reading thread.
  virtual void EmitRow(const uint8_t* decoded, uint8_t* out, size_t stride) = 0;

 private:
  uint32_t bandRows_;
  size_t rowBytes_;
};

class BandReader final : public ImageReader {
 public:
  BandReader(const ImageFormat& format, std::unique_ptr<BandDecoder> decoder, unsigned workers);
  ~BandReader() override;

  size_t ReadRow(ULONG row, uint8_t* out) override;

  // Helpers worth running for a decode here: the processors this thread
  // may run on, within a sensible bound.
  static unsigned Workers();

 private:
  // Makes the slots and the helpers; without slots there are no helpers,
  // and no rows.
  void Start();
  void Work(unsigned worker);
  uint8_t* Slot(uint32_t order) { return slots_.get() + (order % window_) * slotBytes_; }

  std::unique_ptr<BandDecoder> decoder_;
  bool started_ = false;
  uint32_t bands_;
  unsigned workerCount_;
  uint32_t window_;  // bands decoded or in flight ahead of the one handed out
  size_t slotBytes_;
  std::unique_ptr<uint8_t[]> slots_;

  // Bands by delivery order: 0 is the bottom band.
  std::mutex lock_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  uint32_t next_ = 0;                // next band a helper takes
  uint32_t delivering_ = 0;          // band whose rows are handed out now
  std::vector<int64_t> decodedRows_;  // -1 until decoded
  std::vector<std::thread> helpers_;
};

}  // namespace mmio
