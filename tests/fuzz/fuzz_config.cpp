// The configuration reader on arbitrary bytes: the text ends at its first
// NUL, so one is always put after the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app = AppState{};
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  ParseConfigText(text.data());
  return 0;
}
