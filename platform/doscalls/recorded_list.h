// What a service has handed to the desktop (sessions started, objects
// opened, files dragged), kept in order so that the driver's dump can show
// it under the service's key. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "display/display.h"

namespace dos {

class RecordedList {
 public:
  // The dump shares the entries, so that a dump answered while the process
  // ends never reads a list already destroyed.
  explicit RecordedList(const char* dumpKey) {
    display::RegisterDumpSection(dumpKey, [entries = entries_] {
      std::lock_guard guard(entries->lock);
      return entries->list;
    });
  }
  RecordedList(const RecordedList&) = delete;
  RecordedList& operator=(const RecordedList&) = delete;

  void Add(nlohmann::json entry) {
    std::lock_guard guard(entries_->lock);
    entries_->list.push_back(std::move(entry));
  }

 private:
  struct Entries {
    std::mutex lock;
    nlohmann::json list = nlohmann::json::array();
  };
  std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

}  // namespace dos
