// Module resources registered by the build; handed out as copies with a
// terminating NUL so that text resources can be read as strings.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "doscalls/doscalls.h"
#include "doscalls/resource_table.h"
#include "doscalls/thread_control.h"

namespace {

using Key = std::tuple<HMODULE, ULONG, ULONG>;

// One lock guards both maps. The copies are owned here, keyed by the address the caller got, so
// that address alone is enough to free one.
struct ResourceTable {
  std::mutex lock;
  std::map<Key, RESOURCEENTRY> entries;
  std::map<const void*, std::unique_ptr<unsigned char[]>> handedOut;
};

// Built on first use, so registrations made before main find it ready whatever the order of static
// initialisers.
ResourceTable& Table() {
  static ResourceTable table;
  return table;
}

// With the table's lock held; null when the module has no such resource.
const RESOURCEENTRY* Lookup(const ResourceTable& t, HMODULE hmod, ULONG idType, ULONG idName) {
  auto it = t.entries.find(Key{hmod, idType, idName});
  return it == t.entries.end() ? nullptr : &it->second;
}

}  // namespace

void DosRegisterModuleResources(HMODULE hmod, const RESOURCEENTRY* entries, size_t count) {
  auto& t = Table();
  std::lock_guard guard(t.lock);
  // Only the entry is copied, not its bytes: data must stay valid as long as lookups can happen. A
  // key registered twice keeps the later entry.
  for (size_t i = 0; i < count; ++i) t.entries[Key{hmod, entries[i].idType, entries[i].idName}] = entries[i];
}

APIRET DosGetResource(HMODULE hmod, ULONG idType, ULONG idName, PPVOID ppb) {
  dos::Checkpoint();
  if (!ppb) return ERROR_INVALID_PARAMETER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const RESOURCEENTRY* e = Lookup(t, hmod, idType, idName);
  if (!e) return ERROR_RESOURCE_NOT_FOUND;
  // One byte more than the resource: 5 bytes of text take 6, with the NUL at index 5.
  auto copy = std::make_unique<unsigned char[]>(e->size + 1);
  std::copy(e->data, e->data + e->size, copy.get());
  copy[e->size] = 0;
  *ppb = copy.get();
  // std::move is only a cast here, so copy.get() still yields the address used as key.
  t.handedOut[copy.get()] = std::move(copy);
  return NO_ERROR;
}

// Reports the registered size without the added NUL, so 5 for that text.
APIRET DosQueryResourceSize(HMODULE hmod, ULONG idType, ULONG idName, PULONG pulSize) {
  dos::Checkpoint();
  if (!pulSize) return ERROR_INVALID_PARAMETER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  const RESOURCEENTRY* e = Lookup(t, hmod, idType, idName);
  if (!e) return ERROR_RESOURCE_NOT_FOUND;
  *pulSize = static_cast<ULONG>(e->size);
  return NO_ERROR;
}

// Erasing the entry frees the copy. Null, or an address already freed, is not in the map and gives
// the error.
APIRET DosFreeResource(PVOID pb) {
  dos::Checkpoint();
  auto& t = Table();
  std::lock_guard guard(t.lock);
  return t.handedOut.erase(pb) ? NO_ERROR : ERROR_INVALID_ADDRESS;
}
