#include "band_reader.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "doscalls/thread_control.h"
#include "limits.h"

namespace mmio {

namespace {

constexpr unsigned kMostWorkers = 8;

// Bands in flight may hold about a sixteenth of the bitmap (and at least
// what two bands need), so a load stays close to the bitmap's own size.
uint32_t Window(const ImageFormat& format, size_t slotBytes, uint32_t bands, unsigned workers) {
  size_t budget = std::max<size_t>(size_t{4} << 20, static_cast<size_t>(format.cx) * format.cy * 4 / 16);
  size_t fits = slotBytes ? budget / slotBytes : bands;
  return static_cast<uint32_t>(std::clamp<size_t>(std::min<size_t>(fits, workers + 2), 2, std::max(bands, 2u)));
}

}  // namespace

unsigned BandReader::Workers() { return std::min(UsableProcessors(), kMostWorkers); }

BandReader::BandReader(const ImageFormat& format, std::unique_ptr<BandDecoder> decoder, unsigned workers)
    : ImageReader(format), decoder_(std::move(decoder)) {
  const uint32_t bandRows = std::max<uint32_t>(decoder_->BandRows(), 1);
  bands_ = (format.cy + bandRows - 1) / bandRows;
  slotBytes_ = decoder_->RowBytes() * bandRows;
  window_ = Window(format, slotBytes_, bands_, workers);
  workerCount_ = std::clamp<unsigned>(std::min(workers, window_), 1, std::max(bands_, 1u));
  decodedRows_.assign(bands_, -1);
}

BandReader::~BandReader() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void BandReader::Start() {
  started_ = true;
  // Zeroed, so that row padding the decoder does not write stays zero.
  slots_.reset(new (std::nothrow) uint8_t[slotBytes_ * window_]());
  if (!slots_) return;
  // As many helpers as the system gives, one at least.
  try {
    helpers_.reserve(workerCount_);
    for (unsigned w = 0; w < workerCount_; ++w) helpers_.emplace_back(&BandReader::Work, this, w);
  } catch (const std::exception&) {
  }
}

void BandReader::Work(unsigned worker) {
  pthread_setname_np(pthread_self(), "picmoor-band");
  for (;;) {
    uint32_t order;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return stop_ || next_ >= bands_ || next_ < delivering_ + window_; });
      if (stop_ || next_ >= bands_) return;
      order = next_++;
    }
    uint32_t rows = 0;
    try {
      rows = decoder_->DecodeBand(worker, bands_ - 1 - order, Slot(order), stop_);
    } catch (const std::bad_alloc&) {
      // A band the memory does not stretch to stays undelivered.
    }
    {
      std::lock_guard guard(lock_);
      decodedRows_[order] = rows;
    }
    changed_.notify_all();
  }
}

size_t BandReader::ReadRow(ULONG row, uint8_t* out) {
  if (row >= format_.cy || bands_ == 0) return 0;
  if (!started_) Start();
  if (helpers_.empty()) return 0;
  const uint32_t bandRows = decoder_->BandRows();
  const uint32_t fromTop = format_.cy - 1 - row;
  const uint32_t band = fromTop / bandRows;
  const uint32_t order = bands_ - 1 - band;

  std::unique_lock guard(lock_);
  if (order != delivering_) {
    delivering_ = order;  // the slots of the bands below are free again
    guard.unlock();
    changed_.notify_all();
    guard.lock();
  }
  // Waits in short steps, so that a suspend or a kill of this thread is
  // honoured while the helpers work.
  while (decodedRows_[order] < 0) {
    if (changed_.wait_for(guard, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
      guard.unlock();
      dos::Checkpoint();
      guard.lock();
    }
  }
  const uint32_t inBand = fromTop - band * bandRows;
  const bool decoded = inBand < decodedRows_[order];
  guard.unlock();
  if (!decoded) return 0;
  decoder_->EmitRow(Slot(order) + inBand * decoder_->RowBytes(), out, stride_);
  return stride_;
}

}  // namespace mmio
