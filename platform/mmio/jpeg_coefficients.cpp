/*
 * Replaces four methods of a libjpeg memory manager, so that block arrays requested in the image
 * pool share one DecodeMemory block while other requests still reach the library. Request only
 * records an array's size; Realize allocates for what is recorded, then lets the library realize
 * its own arrays; Access hands out row pointers and, once release is on, has NoteRead give back
 * what is finished. The static callbacks find their object through client_data, which must stay
 * untouched while the object lives.
 */
#include "jpeg_coefficients.h"

#include <algorithm>
#include <new>

#include <jerror.h>

namespace mmio {

// library_ is copied before the pointers below are replaced, so it holds the originals to forward
// to and restore.
JpegCoefficients::JpegCoefficients(jpeg_decompress_struct& cinfo) : cinfo_(cinfo), library_(*cinfo.mem) {
  cinfo.client_data = this;
  cinfo.mem->request_virt_barray = Request;
  cinfo.mem->realize_virt_arrays = Realize;
  cinfo.mem->access_virt_barray = Access;
  cinfo.mem->free_pool = FreePool;
}

JpegCoefficients::~JpegCoefficients() {
  if (cinfo_.mem) {
    cinfo_.mem->request_virt_barray = library_.request_virt_barray;
    cinfo_.mem->realize_virt_arrays = library_.realize_virt_arrays;
    cinfo_.mem->access_virt_barray = library_.access_virt_barray;
    cinfo_.mem->free_pool = library_.free_pool;
  }
  cinfo_.client_data = nullptr;
}

JpegCoefficients& JpegCoefficients::Of(j_common_ptr cinfo) {
  return *static_cast<JpegCoefficients*>(cinfo->client_data);
}

JpegCoefficients::Array* JpegCoefficients::Find(jvirt_barray_ptr handle) {
  // Handles are compared by address only, so one of the library's own is never dereferenced here
  // and gives null.
  for (auto& array : arrays_)
    if (reinterpret_cast<jvirt_barray_ptr>(array.get()) == handle) return array.get();
  return nullptr;
}

// The library's error exit jumps out of these: each one ends its C++
// objects before it raises an error.
jvirt_barray_ptr JpegCoefficients::Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                           JDIMENSION rows, JDIMENSION maxAccess) {
  JpegCoefficients& self = Of(cinfo);
  // Once the block exists its layout is fixed, so a later request goes to the library.
  if (pool != JPOOL_IMAGE || self.memory_)
    return self.library_.request_virt_barray(cinfo, pool, preZero, blocksPerRow, rows, maxAccess);
  // Decode memory reads as zero, as a pre-zeroed array must.
  Array* array = nullptr;
  try {
    self.arrays_.push_back(std::make_unique<Array>());
    array = self.arrays_.back().get();
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
  } catch (const std::bad_alloc&) {
  }
  if (!array) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  return reinterpret_cast<jvirt_barray_ptr>(array);
}

void JpegCoefficients::Realize(j_common_ptr cinfo) {
  JpegCoefficients& self = Of(cinfo);
  bool ok = true;
  if (!self.memory_ && !self.arrays_.empty()) {
    try {
      ok = self.Allocate();
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  self.library_.realize_virt_arrays(cinfo);
}

bool JpegCoefficients::Allocate() {
  // Every array holds the same number of rows per MCU row (its vertical
  // sampling factor); any other layout is kept in one piece per array.
  JDIMENSION units = cinfo_.total_iMCU_rows;
  for (const auto& array : arrays_)
    if (units == 0 || array->rows % units != 0) units = 1;
  unitBytes_ = 0;
  for (auto& array : arrays_) {
    // With 10 MCU rows, an array of 20 rows gets unitRows 2 and one of 10 rows gets 1.
    array->unitRows = array->rows / units;
    array->offset = unitBytes_;
    unitBytes_ += static_cast<size_t>(array->unitRows) * array->blocksPerRow * sizeof(JBLOCK);
  }
  memory_ = std::make_unique<DecodeMemory>(unitBytes_ * units);
  if (!memory_->Base()) {
    memory_.reset();
    return false;
  }
  for (auto& array : arrays_) {
    const size_t rowBytes = static_cast<size_t>(array->blocksPerRow) * sizeof(JBLOCK);
    array->rowPointers.resize(array->rows);
    // With unitRows 2, row 5 is the second row (5 % 2 = 1) of MCU row 2 (5 / 2).
    for (JDIMENSION r = 0; r < array->rows; ++r)
      array->rowPointers[r] = reinterpret_cast<JBLOCKROW>(memory_->Base() + r / array->unitRows * unitBytes_ +
                                                          array->offset + r % array->unitRows * rowBytes);
  }
  return true;
}

JBLOCKARRAY JpegCoefficients::Access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                                     boolean writable) {
  JpegCoefficients& self = Of(cinfo);
  Array* array = self.Find(handle);
  if (!array) return self.library_.access_virt_barray(cinfo, handle, start, count, writable);
  // No row pointers means nothing was realized. Testing start first keeps rows - start from
  // wrapping.
  if (array->rowPointers.empty() || start > array->rows || count > array->rows - start)
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (self.releaseBehind_ && !writable) self.NoteRead(*array, start);
  return array->rowPointers.data() + start;
}

void JpegCoefficients::NoteRead(Array& array, JDIMENSION start) {
  // The slowest array decides: if one has reached MCU row 3 and another is at 2, only rows 0 and 1
  // are released.
  array.unitRead = std::max(array.unitRead, start / array.unitRows);
  JDIMENSION behind = array.unitRead;
  for (const auto& other : arrays_) behind = std::min(behind, other->unitRead);
  memory_->ReleaseBelow(behind * unitBytes_);
}

void JpegCoefficients::FreePool(j_common_ptr cinfo, int pool) {
  JpegCoefficients& self = Of(cinfo);
  // Arrays and block go together, since the row pointers point into the block; the next image
  // starts again at Request.
  if (pool == JPOOL_IMAGE) {
    self.arrays_.clear();
    self.memory_.reset();
    self.releaseBehind_ = false;
  }
  self.library_.free_pool(cinfo, pool);
}

}  // namespace mmio
