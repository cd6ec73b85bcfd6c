#pragma once
// An owning pointer to a COM interface (one reference): Release on destruction, put() and
// put_void() for out-parameters, as() for QueryInterface. Used by the system layer and the
// Windows shell. `__uuidof` needs the interface's IID declared (mingw: __CRT_UUID_DECL).

#include <unknwn.h>

#include <utility>

namespace quorvane::windows {

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (other.ptr_) other.ptr_->AddRef();
    reset();
    ptr_ = other.ptr_;
    return *this;
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  // Takes a reference of its own to `p` (a pointer lent by a callback's argument).
  ComPtr& operator=(I* p) {
    if (p) p->AddRef();
    reset();
    ptr_ = p;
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

  // QueryInterface into `other`; E_POINTER when this holds nothing.
  template <class U>
  HRESULT as(ComPtr<U>& other) const {
    if (!ptr_) return E_POINTER;
    return ptr_->QueryInterface(__uuidof(U), other.put_void());
  }

 private:
  I* ptr_ = nullptr;
};

}  // namespace quorvane::windows
