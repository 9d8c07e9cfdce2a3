#pragma once
// A Windows handle owned by one scope: closed when it goes out of scope or is replaced. Both null
// and INVALID_HANDLE_VALUE count as no handle. The type is spelled without <windows.h> so that the
// platform's public headers stay free of it.

namespace tl::platform {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(void* handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  void* get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != reinterpret_cast<void*>(-1); }
  // Gives the handle up without closing it.
  void* release() {
    void* h = handle_;
    handle_ = nullptr;
    return h;
  }
  // Closes the handle held (if any) and holds `handle` instead.
  void reset(void* handle = nullptr);

 private:
  void* handle_ = nullptr;
};

}  // namespace tl::platform
