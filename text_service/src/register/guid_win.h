// The registration's Guid as a Windows GUID and back.
#pragma once

#include <windows.h>

#include "register/registry_ops.h"

namespace tarnel {

inline GUID to_win_guid(const Guid& g) {
  GUID w;
  w.Data1 = g.data1;
  w.Data2 = g.data2;
  w.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) w.Data4[i] = g.data4[i];
  return w;
}

inline Guid from_win_guid(const GUID& w) {
  Guid g;
  g.data1 = w.Data1;
  g.data2 = w.Data2;
  g.data3 = w.Data3;
  for (int i = 0; i < 8; ++i) g.data4[i] = w.Data4[i];
  return g;
}

}  // namespace tarnel
