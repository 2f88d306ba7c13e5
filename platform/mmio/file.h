// A read-only file opened by name: the one owner of its descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mmio {

class File {
 public:
  // A platform path (or a Linux one beginning with "/"); a regular file
  // only: a folder or a FIFO never opens (a FIFO would block).
  static std::optional<File> Open(const char* name);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // A second owner of the same open file, with its own descriptor.
  std::optional<File> Duplicate() const;

  int Descriptor() const { return fd_; }
  uint64_t Size() const { return size_; }

  // Reads up to n bytes at offset; the count read (short at the end of the
  // file or on an error).
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) const;

  // Sequential reading from the file's own position.
  size_t Read(void* buffer, size_t n);
  uint64_t Position() const { return position_; }
  void Seek(uint64_t position) { position_ = position; }

 private:
  File(int fd, uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace mmio
