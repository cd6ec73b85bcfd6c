#pragma once
// An owning pointer to a COM interface: Release on destruction, put_void() for the
// out-parameters of CoCreateInstance, QueryInterface and BindToHandler.

#include <unknwn.h>

#include <utility>

namespace quorvane::windows {

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  I* get() const { return ptr_; }
  I* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The address to receive a new pointer; whatever was held is released first.
  I** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  I* ptr_ = nullptr;
};

}  // namespace quorvane::windows
