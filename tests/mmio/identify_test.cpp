// Identification by content, and what the public calls do with handles and
// files that are not images.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "doscalls/paths.h"
#include "mmio_fixture.h"

namespace mmio_test {
namespace {

// Writes small files into a temporary folder and checks what the mmio calls return for them. A
// first group of tests gives mmioIdentifyFile files whose names contradict their bytes, paths that
// cannot be opened, and paths with drive letters. The rest go through mmioOpen and check reads,
// header queries and closing on translated, untranslated and already closed handles. The file
// contents are built in memory by small helpers, so each expected byte count and value can be
// worked out from the code. The drive test changes process-wide state and puts it back before it
// ends.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

// A mono 8-bit PCM file at 8000 samples a second, without samples. The RIFF size of 36 counts what
// follows it: 4 for "WAVE", 8 + 16 for the format chunk and 8 for the empty data chunk.
std::vector<uint8_t> Wave() {
  std::vector<uint8_t> w = Bytes("RIFF");
  Put32(w, 36);
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
  Put32(w, 16);
  Put16(w, 1);
  Put16(w, 1);
  Put32(w, 8000);
  Put32(w, 8000);
  Put16(w, 1);
  Put16(w, 8);
  for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
  Put32(w, 0);
  return w;
}

TEST(Identify, ByContentNeverByName) {
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    FOURCC fcc;
    ULONG mediaType;
    bool readsTranslated;
  };
  // The PNG signature and the length of a first chunk, nothing more: identification has to succeed
  // although there is no picture to decode.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
  const Case cases[] = {
      {"text.jpg", Bytes("this is not a picture\n"), FOURCC_DOS, MMIO_MEDIATYPE_UNKNOWN, false},
      {"empty.bmp", {}, FOURCC_DOS, MMIO_MEDIATYPE_UNKNOWN, false},
      {"sound.wav", Wave(), mmioFOURCC('W', 'A', 'V', 'E'), MMIO_MEDIATYPE_AUDIO, false},
      {"picture.txt", png, mmioFOURCC('P', 'N', 'G', 'C'), MMIO_MEDIATYPE_IMAGE, true},
  };
  for (const Case& c : cases) {
    MMFORMATINFO info{};
    FOURCC storage = 0;
    ASSERT_EQ(mmioIdentifyFile(dir.Write(c.name, c.bytes).c_str(), nullptr, &info, &storage, 0, 0), MMIO_SUCCESS)
        << c.name;
    EXPECT_EQ(info.fccIOProc, c.fcc) << c.name;
    EXPECT_EQ(info.ulMediaType, c.mediaType) << c.name;
    EXPECT_EQ((info.ulFlags & MMIO_CANREADTRANSLATED) != 0, c.readsTranslated) << c.name;
    EXPECT_EQ(storage, FOURCC_DOS) << c.name;
  }
}

TEST(Identify, FilesThatCannotBeOpenedFail) {
  TempDir dir;
  MMFORMATINFO info{};
  FOURCC storage = 0;
  EXPECT_EQ(mmioIdentifyFile(dir.Path("missing.bmp").c_str(), nullptr, &info, &storage, 0, 0),
            static_cast<ULONG>(MMIO_ERROR));
  EXPECT_EQ(mmioIdentifyFile(dir.Path("").c_str(), nullptr, &info, &storage, 0, 0), static_cast<ULONG>(MMIO_ERROR))
      << "a folder";
  // Nobody opens the writing end, so a plain blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(mmioIdentifyFile(dir.Path("fifo").c_str(), nullptr, &info, &storage, 0, 0), static_cast<ULONG>(MMIO_ERROR))
      << "a FIFO must not block";
}

TEST(Identify, NonImagesDoNotOpenTranslated) {
  TempDir dir;
  // The list needs all tuples to have one type. The second round also leaves t.jpg in the folder
  // for the untranslated open further down.
  for (auto [name, bytes, fcc] : {std::tuple{"s.wav", Wave(), mmioFOURCC('W', 'A', 'V', 'E')},
                                  std::tuple{"t.jpg", Bytes("text"), FOURCC_DOS}}) {
    MMIOINFO info{};
    info.fccIOProc = fcc;
    info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
    EXPECT_EQ(mmioOpen(dir.Write(name, bytes).c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY), 0u)
        << name;
  }
  // Untranslated, the plain-file procedure reads the bytes as they are.
  MMIOINFO info{};
  info.fccIOProc = FOURCC_DOS;
  HMMIO h = mmioOpen(dir.Path("t.jpg").c_str(), &info, MMIO_READ);
  ASSERT_NE(h, 0u);
  // Zeroed and longer than the four bytes read, so the text is terminated for the string
  // comparison.
  char buffer[8] = {};
  EXPECT_EQ(mmioRead(h, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "text");
  MMIMAGEHEADER header;
  LONG got = 0;
  EXPECT_EQ(mmioGetHeader(h, &header, sizeof header, &got, 0, 0), static_cast<ULONG>(MMIO_ERROR));
  EXPECT_EQ(mmioClose(h, 0), MMIO_SUCCESS);
}

TEST(Identify, PlatformPathsNameTheFilesOfTheirDrive) {
  TempDir dir;
  dir.Write("sound.wav", Wave());
  // The map is read from the environment on reload, so each change of the variable is followed by
  // one. The checks in between are EXPECTs, which let the test run on to the reset at the end;
  // otherwise later tests would find D: pointing at a deleted folder.
  setenv("PICMOOR_DRIVES", ("C=/;D=" + dir.Path("")).c_str(), 1);
  dos::ReloadDriveMap();
  MMFORMATINFO info{};
  FOURCC storage = 0;
  EXPECT_EQ(mmioIdentifyFile("D:\\sound.wav", nullptr, &info, &storage, 0, 0), MMIO_SUCCESS);
  EXPECT_EQ(info.fccIOProc, mmioFOURCC('W', 'A', 'V', 'E'));
  HMMIO h = mmioOpen("D:\\sound.wav", nullptr, MMIO_READ);
  EXPECT_NE(h, 0u);
  mmioClose(h, 0);
  EXPECT_EQ(mmioIdentifyFile("E:\\sound.wav", nullptr, &info, &storage, 0, 0), static_cast<ULONG>(MMIO_ERROR))
      << "no such drive";
  unsetenv("PICMOOR_DRIVES");
  dos::ReloadDriveMap();
}

// A 2 × 2 24-bit bitmap: rows of 8 bytes, the bottom one first.
std::vector<uint8_t> TinyBmp() {
  std::vector<uint8_t> b = {'B', 'M'};
  // 14 bytes of file header, 40 of bitmap header and two rows of 8 make 70; the pels start at
  // offset 54.
  Put32(b, 14 + 40 + 16);
  Put32(b, 0);
  Put32(b, 14 + 40);
  for (uint32_t v : {40u, 2u, 2u}) Put32(b, v);
  Put16(b, 1);
  Put16(b, 24);
  // Six zero fields of 4 bytes fill the header up to its declared 40: 16 bytes are written before
  // them.
  for (int i = 0; i < 6; ++i) Put32(b, 0);
  b.insert(b.end(), {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  return b;
}

TEST(Reading, ShortBuffersTakeTheStartOfTheRowAndTheEndReadsZero) {
  TempDir dir;
  std::string path = dir.Write("tiny.bmp", TinyBmp());
  MMIOINFO info{};
  info.fccIOProc = mmioFOURCC('O', 'S', '2', '0');
  info.ulTranslate = MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER;
  HMMIO h = mmioOpen(path.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_NOIDENTIFY);
  ASSERT_NE(h, 0u);
  MMIMAGEHEADER header;
  LONG got = -1;
  // One byte too few is refused outright, not answered with a partial header.
  EXPECT_EQ(mmioGetHeader(h, &header, sizeof header - 1, &got, 0, 0), static_cast<ULONG>(MMIO_ERROR));
  EXPECT_EQ(mmioGetHeader(h, &header, sizeof header, &got, 0, 0), MMIO_SUCCESS);
  EXPECT_EQ(got, static_cast<LONG>(sizeof header));

  char row[8] = {};
  EXPECT_EQ(mmioRead(h, row, 4), 4);
  EXPECT_EQ(std::string(row, 4), std::string("\1\2\3\4", 4));
  // The short read before used up its whole row: this one starts at 7, the next row, not at 5. It
  // asks for 100 bytes but the buffer has 8, so the limit of one row also protects the buffer.
  EXPECT_EQ(mmioRead(h, row, 100), 8) << "never more than a row";
  EXPECT_EQ(row[0], 7);
  EXPECT_EQ(mmioRead(h, row, 8), 0) << "past the top row";
  // All rows are consumed by now, yet a null buffer gives the error and not the 0 of the end.
  EXPECT_EQ(mmioRead(h, nullptr, 8), MMIO_ERROR);
  EXPECT_EQ(mmioClose(h, 0), MMIO_SUCCESS);
}

TEST(Handles, StaleAndForeignHandlesFailWithoutHarm) {
  TempDir dir;
  std::string path = dir.Write("a.txt", Bytes("abc"));
  HMMIO h = mmioOpen(path.c_str(), nullptr, MMIO_READ);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(mmioClose(h, 0), MMIO_SUCCESS);
  char buffer[4];
  MMIMAGEHEADER header;
  LONG got;
  // A handle already closed, the null handle and a number that was never handed out.
  for (HMMIO bad : {h, HMMIO(0), HMMIO(0xDEADBEEF)}) {
    EXPECT_EQ(mmioRead(bad, buffer, sizeof buffer), MMIO_ERROR);
    EXPECT_EQ(mmioGetHeader(bad, &header, sizeof header, &got, 0, 0), static_cast<ULONG>(MMIO_ERROR));
    EXPECT_NE(mmioClose(bad, 0), MMIO_SUCCESS);
  }
  EXPECT_EQ(mmioOpen(path.c_str(), nullptr, MMIO_WRITE), 0u) << "writing is not offered";
}

}  // namespace
}  // namespace mmio_test
