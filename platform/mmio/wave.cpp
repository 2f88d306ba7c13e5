// WAVE audio, recognised so that a sound file is known for what it is; it
// cannot be read translated into a bitmap.
#include <cstring>

#include "ioproc.h"

namespace mmio {

namespace {
bool IdentifyWave(const FileHead& head) {
  const auto& b = head.bytes;
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WAVE", 4) == 0;
}
}  // namespace

const IOProc kWaveProc{
    mmioFOURCC('W', 'A', 'V', 'E'), MMIO_IOPROC_FILEFORMAT, MMIO_MEDIATYPE_AUDIO, MMIO_CANREADUNTRANSLATED, "WAV",
    IdentifyWave, nullptr,
};

}  // namespace mmio
