// GIF pels decoded by the reader's own LZW decoder are giflib's, pel for
// pel, over the ways encoders write the data: giflib's encoder, and one of
// the test's own that can leave the code table full without a clear (as
// some encoders do), clear it early, use small code sizes and write strings
// longer than a line.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "mmio_fixture.h"

namespace mmio_test {
namespace {

enum class Clears { WhenFull, Never, Every300Codes };

// A plain LZW encoder writing codes as GIF decoders read them: the code size
// grows once the next entry no longer fits.
std::vector<uint8_t> EncodeLzw(const std::vector<uint8_t>& pels, int minCodeSize, Clears clears) {
  const unsigned clear = 1u << minCodeSize, end = clear + 1;
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  unsigned count = 0, size = minCodeSize + 1, next = end + 1, emitted = 0;
  std::unordered_map<uint32_t, unsigned> table;
  auto emit = [&](unsigned code) {
    bits |= static_cast<uint64_t>(code) << count;
    count += size;
    for (; count >= 8; count -= 8, bits >>= 8) out.push_back(static_cast<uint8_t>(bits));
    if (next >= (1u << size) && size < 12) ++size;
    ++emitted;
  };
  auto restart = [&] {
    emit(clear);
    table.clear();
    size = minCodeSize + 1;
    next = end + 1;
  };
  restart();
  unsigned prefix = pels[0];
  for (size_t i = 1; i < pels.size(); ++i) {
    const uint32_t key = prefix << 8 | pels[i];
    if (auto found = table.find(key); found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    prefix = pels[i];
    if ((clears == Clears::WhenFull && next >= 4095) || (clears == Clears::Every300Codes && emitted % 300 == 0))
      restart();
    else if (next < 4096)
      table[key] = next++;
  }
  emit(prefix);
  emit(end);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

// One frame filling the screen, palette of 256 greys; blocks is the LZW
// data, cut to keepBytes when that is smaller.
std::vector<uint8_t> GifFile(int width, int height, bool interlaced, int minCodeSize, const std::vector<uint8_t>& data,
                             size_t keepBytes) {
  std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&f](int v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  put16(width);
  put16(height);
  f.insert(f.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) f.insert(f.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  f.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(height);
  f.push_back(interlaced ? 0x40 : 0);
  f.push_back(static_cast<uint8_t>(minCodeSize));
  const size_t n = std::min(keepBytes, data.size());
  for (size_t at = 0; at < n; at += 255) {
    const size_t block = std::min<size_t>(255, n - at);
    f.push_back(static_cast<uint8_t>(block));
    f.insert(f.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + block));
  }
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

// The file's lines in the order they are stored, as far as giflib decodes
// them whole.
std::vector<std::vector<uint8_t>> GiflibLines(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  std::vector<std::vector<uint8_t>> lines;
  if (!gif) return lines;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE) {
  }
  if (type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK) {
    for (int y = 0; y < gif->Image.Height; ++y) {
      std::vector<uint8_t> line(static_cast<size_t>(gif->Image.Width));
      if (DGifGetLine(gif, line.data(), gif->Image.Width) != GIF_OK) break;
      lines.push_back(std::move(line));
    }
  }
  DGifCloseFile(gif, &error);
  return lines;
}

std::vector<int> StoredOrder(int height, bool interlaced) {
  std::vector<int> order;
  for (auto [start, step] : interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                       : std::vector<std::pair<int, int>>{{0, 1}})
    for (int y = start; y < height; y += step) order.push_back(y);
  return order;
}

uint32_t Noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 24;
}

struct LzwCase {
  const char* name;
  int width, height;
  bool interlaced;
  int minCodeSize;
  Clears clears;
  bool giflibEncoder;
  int levels;      // distinct pel values
  int runLength;   // pels repeated this often
  double keep;     // share of the LZW data left in the file
};

void ExpectGiflibsPels(const LzwCase& c) {
  SCOPED_TRACE(c.name);
  std::vector<uint8_t> pels(static_cast<size_t>(c.width) * c.height);
  uint32_t state = 7;
  uint8_t value = 0;
  for (size_t i = 0; i < pels.size(); ++i) {
    if (i % static_cast<size_t>(c.runLength) == 0) value = static_cast<uint8_t>(Noise(state) % c.levels);
    pels[i] = value;
  }
  TempDir dir;
  const std::string path = dir.Path("a.gif");
  if (c.giflibEncoder) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_TRUE(gif);
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    EGifPutScreenDesc(gif, c.width, c.height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, c.width, c.height, c.interlaced, nullptr);
    for (int y = 0; y < c.height; ++y) EGifPutLine(gif, &pels[static_cast<size_t>(y) * c.width], c.width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
  } else {
    const std::vector<uint8_t> data = EncodeLzw(pels, c.minCodeSize, c.clears);
    test_bytes::SaveFile(path, GifFile(c.width, c.height, c.interlaced, c.minCodeSize, data,
                                       static_cast<size_t>(static_cast<double>(data.size()) * c.keep)));
  }

  const std::vector<std::vector<uint8_t>> expected = GiflibLines(path);
  if (c.keep >= 1.0) {
    ASSERT_EQ(expected.size(), static_cast<size_t>(c.height)) << "giflib reads the whole file";
  } else {
    ASSERT_GT(expected.size(), 0u);
    ASSERT_LT(expected.size(), static_cast<size_t>(c.height)) << "the cut ends the picture early";
  }
  Loaded img = Load(path);
  ASSERT_TRUE(img.header);
  ASSERT_EQ(img.Width(), static_cast<ULONG>(c.width));
  const std::vector<int> order = StoredOrder(c.height, c.interlaced);
  for (size_t i = 0; i < expected.size(); ++i)
    for (int x = 0; x < c.width; ++x)
      ASSERT_EQ(img.Index(static_cast<uint32_t>(x), static_cast<uint32_t>(c.height - 1 - order[i])), expected[i][x])
          << "stored line " << i << ", x " << x;
}

TEST(GifLzw, PelsAreGiflibsWhateverTheEncoderDid) {
  for (const LzwCase& c : {
           LzwCase{"giflib's encoder, noise of 256 values", 301, 157, false, 8, Clears::WhenFull, true, 256, 1, 1.0},
           LzwCase{"giflib's encoder, interlaced, short runs", 97, 61, true, 8, Clears::WhenFull, true, 12, 3, 1.0},
           LzwCase{"a full table kept without a clear", 512, 300, false, 8, Clears::Never, false, 200, 1, 1.0},
           LzwCase{"a clear every 300 codes", 129, 90, false, 5, Clears::Every300Codes, false, 32, 2, 1.0},
           LzwCase{"strings longer than a line", 7, 900, false, 2, Clears::Never, false, 3, 500, 1.0},
           LzwCase{"one pel a line, interlaced", 1, 333, true, 2, Clears::WhenFull, false, 4, 40, 1.0},
           LzwCase{"the data cut short", 200, 150, false, 8, Clears::Never, false, 256, 1, 0.6},
       })
    ExpectGiflibsPels(c);
}

}  // namespace
}  // namespace mmio_test
