// An open file descriptor that one owner holds and closes: the plan of a
// run opens each of its files once and keeps them here, and the stages
// read and write through them, never through the names again.
#ifndef VORLIX_SUPPORT_POSIX_DESCRIPTOR_H_
#define VORLIX_SUPPORT_POSIX_DESCRIPTOR_H_

#include <unistd.h>

#include <utility>

namespace vorlix {

class Descriptor {
 public:
  Descriptor() = default;
  // Takes `fd` (or -1 for none) to close.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  // Whether a descriptor is held.
  bool valid() const { return fd_ >= 0; }
  // Returns the descriptor and leaves closing it to the caller.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace vorlix

#endif  // VORLIX_SUPPORT_POSIX_DESCRIPTOR_H_
