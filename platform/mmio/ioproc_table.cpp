#include "ioproc.h"

namespace mmio {

const std::vector<const IOProc*>& IOProcTable() {
  // Camera raws before TIFF: many of them (DNG first) are TIFF files.
  static const std::vector<const IOProc*> table{&kBmpProc,  &kJpegProc, &kPngProc, &kGifProc,  &kRawProc,
                                                &kTiffProc, &kWebpProc, &kSvgProc, &kHeifProc, &kAvifProc,
                                                &kJxlProc,  &kWaveProc, &kDosProc};
  return table;
}

const IOProc* FindIOProc(FOURCC fcc) {
  for (const IOProc* proc : IOProcTable())
    if (proc->fcc == fcc) return proc;
  return nullptr;
}

}  // namespace mmio
