// What a service has handed to the desktop (sessions started, objects
// opened, files dragged), kept in order so that the driver's dump can show
// it under the service's key. Safe from any thread.
#pragma once

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "display/display.h"

namespace dos {

class RecordedList {
 public:
  explicit RecordedList(const char* dumpKey) {
    display::RegisterDumpSection(dumpKey, [this] {
      std::lock_guard guard(lock_);
      return entries_;
    });
  }
  RecordedList(const RecordedList&) = delete;
  RecordedList& operator=(const RecordedList&) = delete;

  void Add(nlohmann::json entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(std::move(entry));
  }

 private:
  std::mutex lock_;
  nlohmann::json entries_ = nlohmann::json::array();
};

}  // namespace dos
