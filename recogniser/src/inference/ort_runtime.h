// ONNX Runtime, bound at run time from the model folder through its C API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "onnxruntime_c_api.h"

namespace tarnel::hw {

inline constexpr uint32_t kOrtApiVersion = 17;

// Loads the runtime library once per process (later calls do nothing, whatever
// the path) and takes its API table; the binding is never undone.
Status bind_runtime(const std::string& library_path);
const OrtApi* ort_api();  // null until bound

// The process's default environment, made once and kept.
Result<OrtEnv*> default_env();

// The message of a failed call, releasing the status; "" for success.
std::string take_ort_message(OrtStatus* status);

struct OrtDeleter {
  void operator()(OrtSession* p) const { ort_api()->ReleaseSession(p); }
  void operator()(OrtSessionOptions* p) const { ort_api()->ReleaseSessionOptions(p); }
  void operator()(OrtMemoryInfo* p) const { ort_api()->ReleaseMemoryInfo(p); }
  void operator()(OrtValue* p) const { ort_api()->ReleaseValue(p); }
  void operator()(OrtTensorTypeAndShapeInfo* p) const { ort_api()->ReleaseTensorTypeAndShapeInfo(p); }
};
template <class T>
using OrtPtr = std::unique_ptr<T, OrtDeleter>;

// A model path as the runtime takes it (UTF-16 on Windows).
std::basic_string<ORTCHAR_T> ort_path(const std::string& path);

}  // namespace tarnel::hw
