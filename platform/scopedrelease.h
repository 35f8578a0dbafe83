#pragma once
// A share of something counted elsewhere, held until this goes: the release
// runs once, when the last owner it was moved to lets it go.
#include <functional>
#include <utility>

namespace platform {

class ScopedRelease {
public:
  explicit ScopedRelease(std::function<void()> release) : release_(std::move(release)) {}
  ScopedRelease(ScopedRelease&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  ScopedRelease& operator=(ScopedRelease&&) = delete;
  ScopedRelease(const ScopedRelease&) = delete;
  ~ScopedRelease() {
    if (release_) release_();
  }

private:
  std::function<void()> release_;
};

} // namespace platform
