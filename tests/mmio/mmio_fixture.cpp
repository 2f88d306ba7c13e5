/*
 * Gives a test a scratch folder that lasts as long as its TempDir, and takes an image file through
 * identify, open, header and row reads into a Loaded that stays usable after the handle is closed.
 * Pel and Index work on those copied rows, Pel going through the palette when the image isn't
 * 24-bit. The damage loop joins the two: it writes altered copies with Write and passes each to
 * Load.
 */
#include "mmio_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace mmio_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mmio-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  dir_ = made;
}

TempDir::~TempDir() {
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string path = Path(name);
  // A new file each time: truncating one just written waits for the disk.
  std::filesystem::remove(path);
  test_bytes::SaveFile(path, bytes);
  return path;
}

std::ostream& operator<<(std::ostream& os, const Bgr& c) {
  return os << "BGR(" << int(c.b) << "," << int(c.g) << "," << int(c.r) << ")";
}

Bgr Loaded::Pel(uint32_t x, uint32_t yFromBottom) const {
  const auto& row = rows.at(yFromBottom);
  if (Bits() == 24) return {row.at(3 * x), row.at(3 * x + 1), row.at(3 * x + 2)};
  return PaletteEntry(Index(x, yFromBottom));
}

uint8_t Loaded::Index(uint32_t x, uint32_t yFromBottom) const {
  const auto& row = rows.at(yFromBottom);
  // The leftmost pel is in the high bits: at 4 bits x = 3 is the low half of byte 1, at 1 bit x =
  // 10 is bit 5 of byte 1.
  switch (Bits()) {
    case 8: return row.at(x);
    case 4: return (row.at(x / 2) >> (x % 2 ? 0 : 4)) & 0x0F;
    case 1: return (row.at(x / 8) >> (7 - x % 8)) & 1;
    default: return 0;
  }
}

Loaded Load(const std::string& path) {
  Loaded result;
  FOURCC storage = 0;
  if (mmioIdentifyFile(path.c_str(), nullptr, &result.formatInfo, &storage, 0, 0) != MMIO_SUCCESS) return result;
  result.identified = true;
  MMIOINFO info{};
  info.fccIOProc = result.formatInfo.fccIOProc;
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  result.handle = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  if (!result.handle) return result;
  LONG bytesRead = 0;
  if (mmioGetHeader(result.handle, &result.image, sizeof result.image, &bytesRead, 0, 0) == MMIO_SUCCESS) {
    result.header = true;
    const auto& h = result.image.mmbiHeader;
    // Rows are padded to 4 bytes: 17 pels of 24 bits are 408 bits, rounded up to 13 words, 52
    // bytes.
    result.stride = ((h.cx * h.cBitCount + 31) / 32) * 4;
    // The mask holds the loop to 65535 rows whatever height a damaged header gives.
    for (ULONG y = 0; y < (h.cy & 0xFFFF); ++y) {
      std::vector<uint8_t> row(result.stride, 0xEE);
      result.results.push_back(
          mmioRead(result.handle, reinterpret_cast<PCHAR>(row.data()), static_cast<LONG>(result.stride)));
      result.rows.push_back(std::move(row));
    }
  }
  mmioClose(result.handle, 0);
  return result;
}

void ExpectSurvivesDamage(const std::vector<uint8_t>& valid, const std::string& name) {
  TempDir dir;
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    // The lowest bits of such a generator repeat after a short while, so they are dropped.
    return seed >> 8;
  };
  for (int round = 0; round < 150; ++round) {
    // valid must hold at least one byte, as its size is a divisor below.
    std::vector<uint8_t> bytes = valid;
    switch (round % 3) {
      case 0:  // a few bytes overwritten, header included
        for (int i = 0; i < 1 + round % 7; ++i) bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        break;
      case 1: {  // a run dropped from the middle
        size_t at = next() % bytes.size();
        size_t n = std::min<size_t>(1 + next() % 64, bytes.size() - at);
        bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
        break;
      }
      default:  // cut short
        bytes.resize(next() % bytes.size());
    }
    Loaded img = Load(dir.Write(name, bytes));
    if (img.header) {
      EXPECT_LE(img.Width(), 65535u) << name << " round " << round;
      EXPECT_LE(img.Height(), 65535u) << name << " round " << round;
    }
  }
}

}  // namespace mmio_test
