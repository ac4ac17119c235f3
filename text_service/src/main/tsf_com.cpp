/*
 * Runs COM work inside the apartment and formats HRESULTs and GUIDs as text.
 */
#include "main/tsf_com.h"

#include <cstdio>

#include "common/text_format.h"

namespace tarnel {

Status with_com(TsfCom& com, const std::function<Status()>& work) {
  const std::uint32_t init = com.initialize();
  if (hresult::failed(init) && init != hresult::kChangedMode)
    return Status::failure("CoInitializeEx 失败: " + hr_text(init));
  Status s = work();
  // Objects the work obtained are released before CoUninitialize, while COM is still up on this
  // thread.
  com.release();
  if (!hresult::failed(init)) com.uninitialize();
  return s;
}

std::string hr_hex(std::uint32_t hr) { return "0x" + hex8(hr); }

std::string guid_text(const Guid& g) {
  char buf[40];
  // data1 is cast so the %08X argument is an unsigned int.
  std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.data1),
                g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return buf;
}

}  // namespace tarnel
