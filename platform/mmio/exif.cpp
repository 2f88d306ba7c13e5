#include "exif.h"

#include <cstring>
#include <optional>

#include "bytes.h"

namespace mmio {
namespace {

// The TIFF structure inside an EXIF block: byte order and bounded reads.
class ExifBlock {
 public:
  ExifBlock(const uint8_t* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return;
    tiff_ = data + 6;
    length_ = size - 6;
    if (tiff_[0] == 'I' && tiff_[1] == 'I') {
      little_ = true;
    } else if (tiff_[0] != 'M' || tiff_[1] != 'M') {
      return;
    }
    valid_ = U16(2) == 42;
  }

  bool Valid() const { return valid_; }
  uint16_t U16(uint64_t at) const { return little_ ? Le16(tiff_ + at) : Be16(tiff_ + at); }
  uint32_t U32(uint64_t at) const { return little_ ? Le32(tiff_ + at) : Be32(tiff_ + at); }
  uint64_t FirstIfd() const { return U32(4); }

  // The offset of the 12-byte entry of `tag` in the directory at `ifd`.
  std::optional<uint64_t> Find(uint64_t ifd, uint16_t tag) const {
    if (ifd + 2 > length_) return std::nullopt;
    unsigned entries = U16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
      uint64_t entry = ifd + 2 + 12ull * i;
      if (entry + 12 > length_) return std::nullopt;
      if (U16(entry) == tag) return entry;
    }
    return std::nullopt;
  }
  // A SHORT value held in its entry.
  std::optional<unsigned> Short(uint64_t ifd, uint16_t tag) const {
    auto entry = Find(ifd, tag);
    if (!entry || U16(*entry + 2) != 3) return std::nullopt;
    return U16(*entry + 8);
  }
  // The directory a LONG pointer tag leads to.
  std::optional<uint64_t> SubIfd(uint64_t ifd, uint16_t tag) const {
    auto entry = Find(ifd, tag);
    if (!entry || U16(*entry + 2) != 4) return std::nullopt;
    return U32(*entry + 8);
  }
  // An ASCII value of at most four bytes, held in its entry.
  bool ShortTextIs(uint64_t ifd, uint16_t tag, const char* text) const {
    auto entry = Find(ifd, tag);
    size_t n = std::strlen(text);
    if (!entry || U16(*entry + 2) != 2 || U32(*entry + 4) < n || U32(*entry + 4) > 4) return false;
    return std::memcmp(tiff_ + *entry + 8, text, n) == 0;
  }

 private:
  const uint8_t* tiff_ = nullptr;
  size_t length_ = 0;
  bool little_ = false;
  bool valid_ = false;
};

}  // namespace

unsigned ExifOrientation(const uint8_t* data, size_t size) {
  ExifBlock exif(data, size);
  if (!exif.Valid()) return 1;
  unsigned value = exif.Short(exif.FirstIfd(), 0x0112).value_or(1);
  return value >= 1 && value <= 8 ? value : 1;
}

ExifColourSpace ExifColour(const uint8_t* data, size_t size) {
  ExifBlock exif(data, size);
  if (!exif.Valid()) return ExifColourSpace::Unknown;
  auto sub = exif.SubIfd(exif.FirstIfd(), 0x8769);
  if (!sub) return ExifColourSpace::Unknown;
  auto space = exif.Short(*sub, 0xA001);
  if (space == 1u) return ExifColourSpace::Srgb;
  if (space != 0xFFFFu) return ExifColourSpace::Unknown;
  auto interop = exif.SubIfd(*sub, 0xA005);
  return interop && exif.ShortTextIs(*interop, 0x0001, "R03") ? ExifColourSpace::AdobeRgb : ExifColourSpace::Unknown;
}

}  // namespace mmio
