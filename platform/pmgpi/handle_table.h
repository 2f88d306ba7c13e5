// A table of graphics objects by 32-bit handle. Handles are never reused, so
// a stale handle finds nothing; all object kinds share one counter, so a
// handle of one kind never names an object of another.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os2types.h"

namespace gpi {

LHANDLE NextHandle();

template <typename T>
class HandleTable {
 public:
  LHANDLE Add(std::shared_ptr<T> object) {
    LHANDLE handle = NextHandle();
    std::lock_guard lock(mutex_);
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  std::shared_ptr<T> Find(LHANDLE handle) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }

  std::shared_ptr<T> Remove(LHANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<LHANDLE, std::shared_ptr<T>> objects_;
};

}  // namespace gpi
