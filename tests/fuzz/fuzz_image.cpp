// One image I/O procedure on arbitrary bytes, the way the loader uses it:
// identify, open translated, header, every row, close. The procedure is
// named at build time (FUZZ_FOURCC, FUZZ_EXTENSION) and opened directly
// even when identification turns the bytes down, so each one sees them all.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mmio/mmio.h"

namespace {

// The fuzzer's own folder, removed when the process ends.
struct Folder {
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-image-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

const std::string& InputPath() {
  static const Folder folder;
  static const std::string path = folder.path + "/input." FUZZ_EXTENSION;
  return path;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
}

void ReadAll(const std::string& path, FOURCC fcc) {
  MMIOINFO info{};
  info.fccIOProc = fcc;
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  if (!h) return;
  MMIMAGEHEADER header{};
  LONG got = 0;
  if (mmioGetHeader(h, &header, sizeof header, &got, 0, 0) == MMIO_SUCCESS) {
    const BITMAPINFOHEADER2& bm = header.mmbiHeader;
    const uint64_t stride = ((uint64_t(bm.cx) * bm.cBitCount + 31) / 32) * 4;
    // A header that claims more than fits the translated form is itself a
    // fault; the rows are read only as far as a loader would.
    if (bm.cx > 65535 || bm.cy > 65535) abort();
#ifdef FUZZ_MAX_PELS
    if (uint64_t(bm.cx) * bm.cy > FUZZ_MAX_PELS) {
      mmioClose(h, 0);
      return;
    }
#endif
    std::vector<char> row(stride ? stride : 4);
    for (ULONG y = 0; y < bm.cy; ++y)
      if (mmioRead(h, row.data(), static_cast<LONG>(stride)) <= 0) break;
  }
  mmioClose(h, 0);
}

}  // namespace

// librsvg starts a pool of worker threads, one a processor, the first time
// a filter is drawn. Started inside an input, the threads' own memory can be
// caught half made by the leak check that follows it (seen once as three
// "leaks" in librsvg on three processors), so a blurred picture is drawn
// before the first input. Any input may reach the SVG procedure through
// identification.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const char kBlurred[] =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><filter id='f'><feGaussianBlur "
      "stdDeviation='2'/></filter><rect width='8' height='8' filter='url(#f)'/></svg>";
  const std::string path = InputPath() + ".svg";
  Write(path, reinterpret_cast<const uint8_t*>(kBlurred), sizeof kBlurred - 1);
  ReadAll(path, mmioFOURCC('S', 'V', 'G', 'C'));
  std::filesystem::remove(path);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = InputPath();
  Write(path, data, size);
  const FOURCC fcc = mmioFOURCC(FUZZ_FOURCC[0], FUZZ_FOURCC[1], FUZZ_FOURCC[2], FUZZ_FOURCC[3]);
  MMFORMATINFO format{};
  FOURCC storage = 0;
  if (mmioIdentifyFile(path.c_str(), nullptr, &format, &storage, 0, 0) == MMIO_SUCCESS && format.fccIOProc != fcc &&
      format.ulMediaType == MMIO_MEDIATYPE_IMAGE)
    ReadAll(path, format.fccIOProc);
  ReadAll(path, fcc);
  return 0;
}
