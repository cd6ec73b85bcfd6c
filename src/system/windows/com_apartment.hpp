#pragma once
// COM for the shell calls of one operation on the calling thread: a single-threaded
// apartment, released at the end only when this initialisation succeeded (a thread
// already in the multithreaded apartment gets an error here and goes on without one).

#include <objbase.h>

namespace quorvane::windows {

class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialised_;
};

}  // namespace quorvane::windows
