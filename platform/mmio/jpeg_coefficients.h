// The coefficients of a JPEG of several scans, which the library keeps for
// the whole image until its output pass, held in decode memory instead of
// the library's own through its memory manager's methods: a block kept
// from an earlier picture spares the load the page faults of fresh memory,
// and a fresh one gives its front back as the output pass leaves it
// behind, so that the coefficients and the decoded image are never held
// whole at the same time. The block is laid out by rows of MCUs, every
// component's rows of one MCU row together, in the order the output pass
// reads them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "decode_memory.h"

namespace mmio {

class JpegCoefficients {
 public:
  // Takes over the arrays the library asks for in its image pool; made
  // before jpeg_start_decompress, gone before jpeg_destroy_decompress.
  explicit JpegCoefficients(jpeg_decompress_struct& cinfo);
  ~JpegCoefficients();
  JpegCoefficients(const JpegCoefficients&) = delete;
  JpegCoefficients& operator=(const JpegCoefficients&) = delete;

  // From now on the arrays are only read, top to bottom, once (the output
  // pass of a file read whole): what every array has left behind goes back.
  void ReleaseBehindReads() { releaseBehind_ = true; }

 private:
  struct Array {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION unitRows = 0;  // its rows in each MCU row of the block
    size_t offset = 0;        // of its first row within an MCU row
    std::vector<JBLOCKROW> rowPointers;
    JDIMENSION unitRead = 0;  // the lowest MCU row the output pass still reads
  };

  static JpegCoefficients& Of(j_common_ptr cinfo);
  static jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                  JDIMENSION rows, JDIMENSION maxAccess);
  static void Realize(j_common_ptr cinfo);
  static JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                            boolean writable);
  static void FreePool(j_common_ptr cinfo, int pool);

  Array* Find(jvirt_barray_ptr handle);
  // False when the memory cannot be had.
  bool Allocate();
  void NoteRead(Array& array, JDIMENSION start);

  jpeg_decompress_struct& cinfo_;
  jpeg_memory_mgr library_;  // the library's own methods
  std::vector<std::unique_ptr<Array>> arrays_;
  std::unique_ptr<DecodeMemory> memory_;
  size_t unitBytes_ = 0;  // of one MCU row of every array
  bool releaseBehind_ = false;
};

}  // namespace mmio
