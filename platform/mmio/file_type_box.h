// The brands of an ISO base media file's type box (HEIF, AVIF), by which
// those files are told apart.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "ioproc.h"

namespace mmio {

// The brands of the file type box, major first; empty when the file does
// not start with one.
inline std::vector<std::string_view> Brands(const FileHead& head) {
  const auto& b = head.bytes;
  std::vector<std::string_view> brands;
  if (b.size() < 16 || std::memcmp(b.data() + 4, "ftyp", 4) != 0) return brands;
  size_t size = Be32(b.data());
  if (size < 16) return brands;
  size = std::min(size, b.size());
  auto brand = [&](size_t at) { return std::string_view(reinterpret_cast<const char*>(b.data() + at), 4); };
  brands.push_back(brand(8));
  for (size_t at = 16; at + 4 <= size; at += 4) brands.push_back(brand(at));
  return brands;
}

inline bool HasBrand(const std::vector<std::string_view>& brands, std::initializer_list<std::string_view> wanted) {
  for (std::string_view brand : brands)
    for (std::string_view w : wanted)
      if (brand == w) return true;
  return false;
}

}  // namespace mmio
