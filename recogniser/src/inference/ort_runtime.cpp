/*
 * Binds ONNX Runtime at run time and keeps one process-wide record of it. The record holds the
 * opened library, its API table and one environment. bind_runtime must succeed first: ort_api
 * returns null before then, and default_env and take_ort_message call through binding().api
 * without checking it. The library's version string must read 1.x.y with x at least kOrtApiVersion
 * before the table is taken.
 */
#include "inference/ort_runtime.h"

#include <charconv>
#include <string_view>

#include "platform/hw_platform.h"

namespace tarnel::hw {
namespace {

// The library stays open for as long as the api pointer is in use. api is null until a bind
// succeeds, and env is created by the first default_env call.
struct Binding {
  platform::Library library;
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
};

Binding& binding() {
  // Never destroyed: the runtime stays loaded until the process is gone, so
  // nothing can call into an unloaded library during exit.
  static Binding* b = new Binding;
  return *b;
}

// "1.x.y" with x at least 17.
bool supported_version(std::string_view v) {
  // Only three dot-separated numbers with nothing after them are accepted. "1.17.0" and "1.18.2"
  // pass; "1.16.3", "1.17" and "1.17.0-rc" fail.
  unsigned major = 0, minor = 0, patch = 0;
  const char* p = v.data();
  const char* end = v.data() + v.size();
  auto number = [&](unsigned& out) {
    const auto r = std::from_chars(p, end, out);
    if (r.ec != std::errc() || r.ptr == p) return false;
    p = r.ptr;
    return true;
  };
  if (!number(major) || p == end || *p++ != '.' || !number(minor) || p == end || *p++ != '.' || !number(patch))
    return false;
  return p == end && major == 1 && minor >= kOrtApiVersion;
}

}  // namespace

std::string take_ort_message(OrtStatus* status) {
  if (!status) return {};
  // The text is copied before ReleaseStatus, because the message belongs to the status being
  // released.
  std::string msg = binding().api->GetErrorMessage(status);
  binding().api->ReleaseStatus(status);
  // An empty message from the runtime becomes "unknown error", so callers that test for emptiness
  // still see the failure.
  return msg.empty() ? "unknown error" : msg;
}

const OrtApi* ort_api() { return binding().api; }

Status bind_runtime(const std::string& library_path) {
  Binding& b = binding();
  // Once bound, every later call succeeds without looking at library_path.
  if (b.api) return Status::success();
  auto fail = [&](const std::string& why) { return Status::failure("bind runtime " + library_path + ": " + why); };
  auto lib = platform::Library::open(library_path);
  if (!lib.ok()) return fail(lib.error());
  using GetApiBase = const OrtApiBase* (ORT_API_CALL*)();
  const auto get_base = reinterpret_cast<GetApiBase>(lib->symbol("OrtGetApiBase"));
  if (!get_base) return fail("OrtGetApiBase not found");
  const OrtApiBase* base = get_base();
  const char* version = base ? base->GetVersionString() : nullptr;
  if (!version || !supported_version(version))
    return fail("version " + std::string(version ? version : "?") + " is not 1.17 or later");
  const OrtApi* api = base->GetApi(kOrtApiVersion);
  if (!api) return fail("API version 17 is not offered");
  // The library and table are stored only after every check has passed. A failed attempt leaves
  // api null, so a later call can try again.
  b.library = std::move(lib.value());
  b.api = api;
  return Status::success();
}

Result<OrtEnv*> default_env() {
  Binding& b = binding();
  // The environment is created on the first call and shared by every later one.
  if (!b.env) {
    OrtEnv* env = nullptr;
    if (std::string m = take_ort_message(b.api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "tarnel_hw", &env)); !m.empty())
      return Result<OrtEnv*>::failure(m);
    b.env = env;
  }
  return Result<OrtEnv*>::success(b.env);
}

// On Windows the UTF-8 path is widened to UTF-16; elsewhere the bytes pass through unchanged.
std::basic_string<ORTCHAR_T> ort_path(const std::string& path) {
#ifdef _WIN32
  return platform::widen(path);
#else
  return path;
#endif
}

}  // namespace tarnel::hw
