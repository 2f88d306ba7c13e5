/*
 * Keeps a mutex-guarded map from key to callback and builds one JSON object by calling each
 * callback when a dump is asked for; registering a key again replaces its callback.
 */
#include <map>
#include <mutex>

#include "display/display.h"

namespace display {

namespace {
struct Sections {
  std::mutex lock;
  std::map<std::string, std::function<nlohmann::json()>> byKey;
};
Sections& TheSections() {
  static Sections sections;
  return sections;
}
}  // namespace

void RegisterDumpSection(const std::string& key, std::function<nlohmann::json()> section) {
  auto& s = TheSections();
  std::lock_guard guard(s.lock);
  s.byKey[key] = std::move(section);
}

nlohmann::json DumpSections() {
  auto& s = TheSections();
  std::map<std::string, std::function<nlohmann::json()>> copy;
  {
    std::lock_guard guard(s.lock);
    // Copied so that the callbacks run with the lock released: one that registers a section itself
    // does not deadlock.
    copy = s.byKey;
  }
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, section] : copy) out[key] = section();
  return out;
}

}  // namespace display
