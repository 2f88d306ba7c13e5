// Memory objects: whole pages, zero-filled, looked up by address so that a
// wrong address makes DosFreeMem fail instead of corrupting the heap.
#include <sys/mman.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "doscalls/doscalls.h"
#include "doscalls/thread_control.h"

namespace {

struct Block {
  size_t size;
  std::string name;  // shared blocks given a name
};

struct MemoryTable {
  std::mutex lock;
  std::map<void*, Block> blocks;
  std::set<std::string> names;
};

MemoryTable& Table() {
  static MemoryTable table;
  return table;
}

APIRET Allocate(PPVOID ppb, ULONG cb, bool shared, std::string name) {
  if (!ppb || cb == 0) return ERROR_INVALID_PARAMETER;
  auto& t = Table();
  std::lock_guard guard(t.lock);
  if (!name.empty() && t.names.count(name)) return ERROR_ALREADY_EXISTS;
  // Anonymous mappings come zero-filled and give the pages back on free.
  void* p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  t.blocks[p] = Block{cb, name};
  if (!name.empty()) t.names.insert(name);
  *ppb = p;
  return NO_ERROR;
}

}  // namespace

APIRET DosAllocMem(PPVOID ppb, ULONG cb, ULONG /*flag*/) {
  dos::Checkpoint();
  return Allocate(ppb, cb, false, {});
}

APIRET DosAllocSharedMem(PPVOID ppb, PCSZ pszName, ULONG cb, ULONG /*flag*/) {
  dos::Checkpoint();
  return Allocate(ppb, cb, true, pszName ? pszName : "");
}

APIRET DosFreeMem(PVOID pb) {
  dos::Checkpoint();
  auto& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.blocks.find(pb);
  if (it == t.blocks.end()) return ERROR_INVALID_ADDRESS;
  munmap(it->first, it->second.size);
  if (!it->second.name.empty()) t.names.erase(it->second.name);
  t.blocks.erase(it);
  return NO_ERROR;
}
