// The public calls: identification over the procedure table, and a table of
// open files whose 32-bit handles are looked up, never dereferenced.
#include "mmio/mmio.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "doscalls/thread_control.h"
#include "ioproc.h"

namespace mmio {
namespace {

// What one handle stands for. Translated data sets only reader, a translated header alone sets
// both reader and raw, and no translation sets only raw. The lock keeps header and read calls on
// the same handle apart, and with them nextRow and scratch.
struct OpenFile {
  std::mutex lock;
  const IOProc* proc = nullptr;
  bool translateHeader = false;
  std::unique_ptr<ImageReader> reader;  // translated data
  std::optional<File> raw;              // untranslated data
  ULONG nextRow = 0;
  std::vector<uint8_t> scratch;         // for reads shorter than a row
};

// Find hands out shared ownership, so a call already at work keeps its file alive when another
// thread removes the handle. The table's lock covers only the map; work on a file runs under that
// file's own lock.
class HandleTable {
 public:
  HMMIO Add(std::shared_ptr<OpenFile> file) {
    std::lock_guard guard(lock_);
    // The counter may wrap, so 0, which means failure to callers, and numbers still in use are
    // skipped.
    do {
      ++last_;
    } while (last_ == 0 || files_.count(last_));
    files_.emplace(last_, std::move(file));
    return last_;
  }
  std::shared_ptr<OpenFile> Find(HMMIO h) {
    std::lock_guard guard(lock_);
    auto it = files_.find(h);
    return it == files_.end() ? nullptr : it->second;
  }
  std::shared_ptr<OpenFile> Remove(HMMIO h) {
    std::lock_guard guard(lock_);
    auto it = files_.find(h);
    if (it == files_.end()) return nullptr;
    // Moved out so that the last owner destroys the file, and its decode buffers, after the
    // table's lock is released.
    auto file = std::move(it->second);
    files_.erase(it);
    return file;
  }

 private:
  std::mutex lock_;
  std::unordered_map<HMMIO, std::shared_ptr<OpenFile>> files_;
  HMMIO last_ = 0;
};

// Never destroyed: threads may still close handles while the process ends.
HandleTable& Handles() {
  static auto* table = new HandleTable;
  return *table;
}

// Handles a thread opened and has not closed are closed when it ends, so a
// loader killed in the middle of an image does not keep its decode buffers.
struct ThreadHandles {
  std::vector<HMMIO> open;
  ~ThreadHandles() {
    for (HMMIO h : open) Handles().Remove(h);
  }
};
thread_local ThreadHandles threadHandles;

// The first procedure that accepts the file wins, so the table's order matters where two would
// accept the same one. A short file gives a head of just the bytes read, and one that nobody
// accepts falls to kDosProc.
const IOProc* Identify(const File& file) {
  uint8_t head[4096];
  size_t n = file.ReadAt(0, head, sizeof head);
  FileHead fileHead{std::span<const uint8_t>(head, n), file.Size(), &file};
  for (const IOProc* proc : IOProcTable())
    if (proc->identify(fileHead)) return proc;
  return &kDosProc;
}

HMMIO FailOpen(PMMIOINFO info, ULONG reason) {
  if (info) info->ulErrorRet = reason;
  return 0;
}

}  // namespace
}  // namespace mmio

using namespace mmio;

// Unrecognized content is no error: it is reported as kDosProc. Only a file that cannot be opened
// fails, and either result pointer may be null.
ULONG mmioIdentifyFile(PCSZ pszFileName, PMMIOINFO, PMMFORMATINFO pmmformatinfo, PFOURCC pfccStorageSystem, ULONG,
                       ULONG) {
  dos::Checkpoint();
  auto file = File::Open(pszFileName);
  if (!file) return static_cast<ULONG>(MMIO_ERROR);
  const IOProc* proc = Identify(*file);
  if (pmmformatinfo) {
    std::memset(pmmformatinfo, 0, sizeof *pmmformatinfo);
    pmmformatinfo->ulStructLen = sizeof *pmmformatinfo;
    pmmformatinfo->fccIOProc = proc->fcc;
    pmmformatinfo->ulIOProcType = proc->ioProcType;
    pmmformatinfo->ulMediaType = proc->mediaType;
    pmmformatinfo->ulFlags = proc->flags;
    std::strncpy(pmmformatinfo->szDefaultFormatExt, proc->defaultExt, sizeof(FOURCC));
  }
  if (pfccStorageSystem) *pfccStorageSystem = FOURCC_DOS;
  return MMIO_SUCCESS;
}

HMMIO mmioOpen(PCSZ pszFileName, PMMIOINFO pmmioinfo, ULONG ulOpenFlags) {
  dos::Checkpoint();
  // Only reading exists: every procedure here is a reader.
  if (ulOpenFlags & (MMIO_WRITE | MMIO_READWRITE)) return FailOpen(pmmioinfo, MMIOERR_UNSUPPORTED);
  auto file = File::Open(pszFileName);
  if (!file) return FailOpen(pmmioinfo, MMIOERR_CANNOTOPEN);

  const IOProc* proc = nullptr;
  if (pmmioinfo && pmmioinfo->fccIOProc) {
    // A procedure named by the caller is taken without identification; if translation is asked
    // for, its open can still refuse the file.
    proc = FindIOProc(pmmioinfo->fccIOProc);
    if (!proc) return FailOpen(pmmioinfo, MMIOERR_INVALID_PARAMETER);
  } else {
    proc = (ulOpenFlags & MMIO_NOIDENTIFY) ? &kDosProc : Identify(*file);
  }

  auto open = std::make_shared<OpenFile>();
  open->proc = proc;
  ULONG translate = pmmioinfo ? pmmioinfo->ulTranslate : 0;
  if (translate & (MMIO_TRANSLATEDATA | MMIO_TRANSLATEHEADER)) {
    if (!proc->open) return FailOpen(pmmioinfo, MMIOERR_UNSUPPORTED);
    auto reader = proc->open(std::move(*file));
    if (!reader) return FailOpen(pmmioinfo, MMIOERR_INVALID_FILE);
    // Reading ahead pays only when rows will be read, so an open for the header alone leaves it
    // out.
    if (translate & MMIO_TRANSLATEDATA) reader->ReadAhead();
    open->reader = std::move(reader);
    open->translateHeader = (translate & MMIO_TRANSLATEHEADER) != 0;
    if (!(translate & MMIO_TRANSLATEDATA)) {
      // The reader has taken over the first File, so untranslated reads need a second one, opened
      // by name with its own position.
      auto again = File::Open(pszFileName);
      if (!again) return FailOpen(pmmioinfo, MMIOERR_CANNOTOPEN);
      open->raw = std::move(*again);
    }
  } else {
    open->raw = std::move(*file);
  }

  HMMIO h = Handles().Add(std::move(open));
  // The handle belongs to the opening thread: if it is passed to another thread, it still closes
  // when the opener ends.
  threadHandles.open.push_back(h);
  if (pmmioinfo) {
    pmmioinfo->hmmio = h;
    // The procedure found is written back, so a structure reused for another open skips
    // identification unless this field is cleared.
    pmmioinfo->fccIOProc = proc->fcc;
    pmmioinfo->ulErrorRet = 0;
  }
  return h;
}

// Works only on a handle opened with MMIO_TRANSLATEHEADER. The byte count is zeroed first, so each
// failure after that leaves it at 0.
ULONG mmioGetHeader(HMMIO hmmio, PVOID pHeader, LONG lHeaderLength, PLONG plBytesRead, ULONG, ULONG) {
  dos::Checkpoint();
  if (plBytesRead) *plBytesRead = 0;
  auto open = Handles().Find(hmmio);
  if (!open || !pHeader || lHeaderLength < static_cast<LONG>(sizeof(MMIMAGEHEADER)))
    return static_cast<ULONG>(MMIO_ERROR);
  std::lock_guard guard(open->lock);
  if (!open->reader || !open->translateHeader) return static_cast<ULONG>(MMIO_ERROR);

  const ImageFormat& format = open->reader->Format();
  MMIMAGEHEADER header{};
  header.ulHeaderLength = sizeof header;
  header.ulMediaType = MMIO_MEDIATYPE_IMAGE;
  BITMAPINFOHEADER2& bmp = header.mmbiHeader;
  bmp.cbFix = sizeof bmp;
  bmp.cx = format.cx;
  bmp.cy = format.cy;
  bmp.cPlanes = 1;
  bmp.cBitCount = format.bitCount;
  bmp.ulCompression = BCA_UNCOMP;
  uint64_t imageBytes = static_cast<uint64_t>(open->reader->Stride()) * format.cy;
  // The field has 32 bits, and a larger size is given as 0: a stride of 120000 bytes times 40000
  // rows is 4.8 billion, above 4294967295.
  bmp.cbImage = imageBytes > UINT32_MAX ? 0 : static_cast<ULONG>(imageBytes);
  bmp.cclrUsed = format.colorsUsed;
  std::copy(format.palette.begin(), format.palette.end(), header.bmiColors);
  std::memcpy(pHeader, &header, sizeof header);
  if (plBytesRead) *plBytesRead = sizeof header;
  return MMIO_SUCCESS;
}

// Translated data comes one row a call at most, however large the buffer; 0 means that the rows
// are used up or that cBytes was 0.
LONG mmioRead(HMMIO hmmio, PCHAR pchBuffer, LONG cBytes) {
  dos::Checkpoint();
  auto open = Handles().Find(hmmio);
  if (!open || !pchBuffer || cBytes < 0) return MMIO_ERROR;
  std::lock_guard guard(open->lock);
  auto* out = reinterpret_cast<uint8_t*>(pchBuffer);

  // raw is tested before reader because a handle opened for the header alone has both, and its
  // data must come untranslated.
  if (open->raw) return static_cast<LONG>(open->raw->Read(out, static_cast<size_t>(cBytes)));

  ImageReader& reader = *open->reader;
  if (open->nextRow >= reader.Format().cy || cBytes == 0) return 0;
  size_t stride = reader.Stride();
  size_t delivered;
  if (static_cast<size_t>(cBytes) >= stride) {
    delivered = reader.ReadRow(open->nextRow, out);
  } else {
    open->scratch.resize(stride);
    // ReadRow gets room for a full row, then only the start is copied. Each call uses up its row:
    // with a stride of 300 and cBytes of 100, bytes 100 to 299 are dropped and the next call
    // starts the next row.
    delivered = std::min(reader.ReadRow(open->nextRow, open->scratch.data()), static_cast<size_t>(cBytes));
    std::memcpy(out, open->scratch.data(), delivered);
  }
  ++open->nextRow;
  return static_cast<LONG>(delivered);
}

USHORT mmioClose(HMMIO hmmio, USHORT) {
  dos::Checkpoint();
  auto open = Handles().Remove(hmmio);
  if (!open) return MMIOERR_INVALID_HANDLE;
  auto& mine = threadHandles.open;
  // Only the calling thread's list is searched; for a handle opened elsewhere this erases nothing.
  mine.erase(std::remove(mine.begin(), mine.end(), hmmio), mine.end());
  // The reader goes once no other call still holds it.
  return MMIO_SUCCESS;
}
