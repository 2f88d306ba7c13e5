/*
 * Opens a regular file for reading and keeps its descriptor with the size measured at that moment.
 * Both read paths end in pread at an explicit offset, so the kernel's own file offset is never
 * used; sequential reads advance position_ instead. That lets duplicates, which share one open
 * file, read without disturbing each other.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "doscalls/doscalls.h"
#include "doscalls/paths.h"

namespace mmio {

std::optional<File> File::Open(const char* name) {
  if (!name || !*name) return std::nullopt;
  // Names are the platform's (C:\pics\a.bmp, or relative to the current
  // drive and folder); one that begins with "/" is already a Linux path.
  std::string path = name;
  if (name[0] != '/' && dos::ToLinuxPath(name, path) != NO_ERROR) return std::nullopt;
  // O_NONBLOCK lets the open of a FIFO return at once, so that the fstat below gets to refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return File(fd, static_cast<uint64_t>(st.st_size));
}

std::optional<File> File::Duplicate() const {
  int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // The duplicate starts reading at position 0, wherever this one stands.
  return File(fd, size_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), position_(other.position_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    position_ = other.position_;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

size_t File::ReadAt(uint64_t offset, void* buffer, size_t n) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    // pread may return less than asked, so the loop goes on from what has arrived; an interrupted
    // call is simply repeated.
    ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t File::Read(void* buffer, size_t n) {
  size_t got = ReadAt(position_, buffer, n);
  position_ += got;
  return got;
}

}  // namespace mmio
