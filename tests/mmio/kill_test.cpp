// A loader thread killed while a codec works on a large image stops inside
// the decode, and what it held goes with it.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "colour_profiles.h"
#include "doscalls/doscalls.h"
#include "mmio_fixture.h"

namespace mmio_test {
namespace {

// Large enough that each decode outlasts any delay before the kill (flat
// pictures decode fast; PNG is slow to make).
constexpr uint32_t kJpegSide = 8192;
constexpr uint32_t kPngSide = 4096;

// A grey ramp: dividing by 3 gives the pel number, so its three channels are equal, and it
// restarts after 200 pels. Bytes 597 to 599 are 199 and byte 600 is 0 again.
std::vector<uint8_t> FlatRow(uint32_t side) {
  std::vector<uint8_t> row(side * 3);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i / 3 % 200);
  return row;
}

// A Display P3 profile makes worker threads convert the rows as they decode.
void WriteBigJpeg(const std::string& path, unsigned restartRows, bool p3) {
  // Built once and copied for each scanline, as the picture is the same in all rows.
  const auto row = FlatRow(kJpegSide);
  test_bytes::JpegOptions options;
  options.restartRows = restartRows;
  if (p3) options.icc = test_colour::DisplayP3Profile();
  test_bytes::WriteJpeg(path, kJpegSide, kJpegSide, options,
                        [&row](uint32_t, uint8_t* rgb) { std::copy(row.begin(), row.end(), rgb); });
}

void WriteBigPng(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // The lowest real compression level, to shorten the writing of 4096 rows.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, kPngSide, kPngSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  auto row = FlatRow(kPngSide);
  for (uint32_t y = 0; y < kPngSide; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// Its lines decode one at a time on a helper from the open on; the first
// read waits for all of them. Noise, which LZW barely shrinks: its decode
// takes long enough that the helper is still at work when a test looks.
void WriteBigGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) map->Colors[i] = {static_cast<GifByteType>(i), 0, static_cast<GifByteType>(255 - i)};
  EGifPutScreenDesc(gif, kJpegSide, kJpegSide / 2, 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, kJpegSide, kJpegSide / 2, false, nullptr);
  std::vector<GifPixelType> row(kJpegSide);
  uint32_t noise = 1;
  for (uint32_t y = 0; y < kJpegSide / 2; ++y) {
    for (auto& pel : row) pel = static_cast<GifPixelType>((noise = noise * 1664525u + 1013904223u) >> 24);
    EGifPutLine(gif, row.data(), kJpegSide);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

// Drawn in many bands, each a blur over the whole width.
void WriteBigSvg(const std::string& path) {
  // The second literal needs a delimiter of its own, because the filter reference contains a
  // closing bracket followed by a quote, which would end a plain raw string.
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192">)"
                    R"svg(<filter id="b"><feGaussianBlur stdDeviation="40"/></filter><g filter="url(#b)">)svg";
  // The circles run along the diagonal from bottom left towards top right, 128 apart with a radius
  // of 900, so they overlap heavily. The filter is on the group and blurs them together.
  for (int i = 0; i < 64; ++i)
    svg += "<circle cx=\"" + std::to_string(i * 128) + "\" cy=\"" + std::to_string(8192 - i * 128) +
           "\" r=\"900\" fill=\"#" + (i % 2 ? "c83" : "38c") + "\"/>";
  svg += "</g></svg>";
  test_bytes::SaveFile(path, std::vector<uint8_t>(svg.begin(), svg.end()));
}

// No preview: the load develops the raw data.
void WriteBigRaw(const std::string& path) {
  // The mask keeps the samples within 12 bits, 0 to 4095.
  test_bytes::WriteDng(path, {6000, 4000, 1, [](uint32_t x, uint32_t y) { return uint16_t((x * 7 ^ y * 3) & 0xFFF); }});
}

// Shared by the loader thread, which reports its progress here, and the test, which watches it;
// hence the atomics. The path is set before the thread starts. The object lives on the test's
// stack, so the test has to wait for the thread's end before it returns.
struct Job {
  std::string path;
  std::atomic<HMMIO> handle{0};
  std::atomic<bool> reading{false};
  std::atomic<int> rowsRead{0};
  std::atomic<bool> finished{false};
};

void LoadOnThread(void* arg) {
  auto* job = static_cast<Job*>(arg);
  MMFORMATINFO format{};
  FOURCC storage;
  if (mmioIdentifyFile(job->path.c_str(), nullptr, &format, &storage, 0, 0) != MMIO_SUCCESS) return;
  MMIOINFO info{};
  info.fccIOProc = format.fccIOProc;
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  HMMIO h = mmioOpen(job->path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  // Published before the header is read, so the test knows the handle wherever the kill lands.
  job->handle = h;
  MMIMAGEHEADER header;
  LONG got;
  if (mmioGetHeader(h, &header, sizeof header, &got, 0, 0) != MMIO_SUCCESS) return;
  // The widths used here are multiples of four, so three bytes a pel need no padding.
  std::vector<char> row(header.mmbiHeader.cx * 3);
  // Set right before the first read, which is where the whole-image codecs do their decoding.
  job->reading = true;
  for (uint32_t y = 0; y < header.mmbiHeader.cy; ++y) {
    mmioRead(h, row.data(), static_cast<LONG>(row.size()));
    // Counted after the read has returned. A count of 0 after the kill therefore means that the
    // first read never came back.
    ++job->rowsRead;
  }
  mmioClose(h, 0);
  job->finished = true;
}

// Linux thread ids of the helper threads of a decode, by the names the
// platform gives them. A thread already on its way out (a helper just
// joined, the killed thread itself) counts as gone: the kernel still lists
// it for a moment, and reading its files then fails.
std::vector<pid_t> DecodeHelperTids() {
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING in the stat flags
  std::vector<pid_t> tids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // getline, unlike a stream buffer iterator, turns a failed read into a
    // failed stream instead of throwing.
    std::ifstream statFile(entry.path() / "stat");
    std::string stat;
    if (!std::getline(statFile, stat)) continue;
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = stat.substr(open + 1, close - open - 1);
    // After the name: state, ppid, pgrp, session, tty, tpgid, flags.
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    for (int i = 0; i < 6; ++i) fields >> skipped;
    unsigned long flags = 0;
    if (!(fields >> flags) || (flags & kExiting)) continue;
    if (name == "picmoor-band" || name == "picmoor-gif" || name == "picmoor-png")
      tids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return tids;
}

size_t DecodeHelpers() { return DecodeHelperTids().size(); }

// Pairs a file name, whose ending selects the writer, with the way its codec works, which decides
// when the test kills and what it expects afterwards.
struct KillCase {
  const char* file;
  bool wholeAtFirstRead;  // false: bands decoded on helper threads
};

class Kill : public testing::TestWithParam<KillCase> {
 protected:
  bool KillDuringTheDecode(const std::string& path);
};

// One attempt: false when the first read was over before the kill was sent
// (a busy machine can hold this thread back that long), so the kill proved
// nothing and is tried again.
bool Kill::KillDuringTheDecode(const std::string& path) {
  Job job;
  job.path = path;
  int tid = _beginthread(LoadOnThread, nullptr, 65536, &job);
  EXPECT_GT(tid, 0);
  if (tid <= 0) return true;
  // Bands: once a row is out, the helpers are at work on the next ones.
  while (!job.reading || (!GetParam().wholeAtFirstRead && job.rowsRead == 0)) std::this_thread::yield();
  const int rowsBeforeTheKill = job.rowsRead;
  const APIRET killed = DosKillThread(static_cast<TID>(tid));
  TID waited = static_cast<TID>(tid);
  const APIRET ended = DosWaitThread(&waited, DCWW_WAIT);
  if (GetParam().wholeAtFirstRead && rowsBeforeTheKill > 0) return false;
  EXPECT_EQ(killed, NO_ERROR);
  EXPECT_EQ(ended, NO_ERROR);

  EXPECT_FALSE(job.finished);
  if (GetParam().wholeAtFirstRead)
    EXPECT_EQ(job.rowsRead, 0) << "the first read decodes the image: the kill landed inside it";
  else
    EXPECT_LT(job.rowsRead, static_cast<int>(kJpegSide));
  char buffer[4];
  EXPECT_EQ(mmioRead(job.handle, buffer, sizeof buffer), MMIO_ERROR) << "the killed thread's handle is closed";
  EXPECT_EQ(DecodeHelpers(), 0u) << "no helper thread outlives the decode";
  return true;
}

TEST_P(Kill, StopsInsideTheDecodeAndReleasesTheHandle) {
  TempDir dir;
  const std::string path = dir.Path(GetParam().file);
  if (path.ends_with(".png"))
    WriteBigPng(path);
  else if (path.ends_with(".svg"))
    WriteBigSvg(path);
  else if (path.ends_with(".dng"))
    WriteBigRaw(path);
  else if (path.ends_with(".gif"))
    WriteBigGif(path);
  else
    WriteBigJpeg(path, GetParam().wholeAtFirstRead ? 0 : 1, path.ends_with("-p3.jpg"));

  bool landed = false;
  for (int attempt = 0; attempt < 3 && !landed; ++attempt) landed = KillDuringTheDecode(path);
  EXPECT_TRUE(landed) << "every kill came after the decode had ended";
}

INSTANTIATE_TEST_SUITE_P(KillCodecs, Kill,
                         testing::Values(KillCase{"big.jpg", true}, KillCase{"big-p3.jpg", true}, KillCase{"big.png", true},
                                         KillCase{"restart.jpg", false}, KillCase{"big.svg", true},
                                         KillCase{"big.dng", true}, KillCase{"big.gif", true}),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name.substr(0, name.find('.')) + "_" + name.substr(name.find('.') + 1);
                         });

HMMIO OpenGifForRows(const std::string& path) {
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('G', 'I', 'F', 'C');
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  return mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_NOIDENTIFY);
}

// The frame decodes on a helper from the open on; a handle closed before
// its first read stops it.
TEST(ReadAhead, AGifClosedBeforeItsRowsStopsItsHelper) {
  TempDir dir;
  const std::string path = dir.Path("big.gif");
  WriteBigGif(path);
  HMMIO h = OpenGifForRows(path);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(DecodeHelpers(), 1u) << "the decode started at the open";
  EXPECT_EQ(mmioClose(h, 0), MMIO_SUCCESS);
  EXPECT_EQ(DecodeHelpers(), 0u);
}

// A loader set to idle time or to a lower level decodes at that priority,
// helper included.
TEST(ReadAhead, TheHelperRunsAtTheReadingThreadsPriority) {
  TempDir dir;
  const std::string path = dir.Path("big.gif");
  WriteBigGif(path);
  for (ULONG priorityClass : {ULONG{PRTYC_REGULAR}, ULONG{PRTYC_IDLETIME}}) {
    std::thread([&] {
      ASSERT_EQ(DosSetPriority(PRTYS_THREAD, priorityClass, 15, 0), NO_ERROR);
      HMMIO h = OpenGifForRows(path);
      ASSERT_NE(h, 0u);
      const std::vector<pid_t> helpers = DecodeHelperTids();
      ASSERT_EQ(helpers.size(), 1u);
      EXPECT_EQ(sched_getscheduler(helpers[0]), sched_getscheduler(0)) << priorityClass;
      EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(helpers[0])), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())))
          << priorityClass;
      mmioClose(h, 0);
    }).join();
  }
}

TEST(ThreadEnd, HandlesLeftOpenByAnEndedThreadAreClosed) {
  TempDir dir;
  std::string path = dir.Path("a.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("abc", f);
  std::fclose(f);
  HMMIO leftOpen = 0;
  // This thread ends normally, without a kill, and never closes its handle. The join makes sure
  // that it is over before the handle is tried, and the check for non-zero shows that the file
  // really was open.
  std::thread([&] { leftOpen = mmioOpen(path.c_str(), nullptr, MMIO_READ); }).join();
  ASSERT_NE(leftOpen, 0u);
  char buffer[4];
  EXPECT_EQ(mmioRead(leftOpen, buffer, sizeof buffer), MMIO_ERROR);
}

}  // namespace
}  // namespace mmio_test
