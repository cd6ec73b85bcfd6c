#pragma once
// An owning COM interface pointer (one reference), for the shell's COM and Windows Runtime
// calls. `__uuidof` needs the interface's IID declared (mingw: __CRT_UUID_DECL).

#include <unknwn.h>

namespace quorvane::windows {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr&) = delete;
  // Takes a reference of its own to `p`.
  ComPtr& operator=(T* p) {
    if (p) p->AddRef();
    reset();
    p_ = p;
    return *this;
  }
  // For calls that hand out a new reference.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // QueryInterface into `other`; E_POINTER when this holds nothing.
  template <class U>
  HRESULT as(ComPtr<U>& other) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(other.out()));
  }

 private:
  T* p_ = nullptr;
};

}  // namespace quorvane::windows
