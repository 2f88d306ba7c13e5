// The plain-file storage procedure: it takes every file no format claims,
// so identification always names someone; its files read untranslated.
#include "ioproc.h"

namespace mmio {

const IOProc kDosProc{
    FOURCC_DOS, MMIO_IOPROC_STORAGESYSTEM, MMIO_MEDIATYPE_UNKNOWN, MMIO_CANREADUNTRANSLATED, "",
    [](const FileHead&) { return true; }, nullptr,
};

}  // namespace mmio
