// COM on the calling thread for the length of one piece of work.
#pragma once

#include <objbase.h>

namespace tarnel {

// Initialises COM (apartment-threaded) on this thread for the call; undone
// only when it was done here, so a thread that was already in an apartment
// (a host's UI thread, a multi-threaded one) is left as it was.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace tarnel
