// Converts an ONNX model into the ORT format that tarnel_hw loads, with the
// runtime itself (a renamed .onnx file is not an ORT model):
//   hw_ort_convert <runtime library> <model.onnx> <model.ort>
#include <cstdio>
#include <string>

#include "inference/ort_runtime.h"

using namespace tarnel::hw;
using tarnel::Status;

namespace {

// Names the step that failed together with the runtime's message, and returns exit code 1, which
// differs from the usage error's 2.
int failed(const std::string& step, const std::string& message) {
  std::fprintf(stderr, "hw_ort_convert: %s: %s\n", step.c_str(), message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hw_ort_convert <runtime library> <model.onnx> <model.ort>\n");
    return 2;
  }
  // Each following step stops at its first failure and names that step.
  if (Status s = bind_runtime(argv[1]); !s.ok()) return failed("runtime", s.error());
  const OrtApi* api = ort_api();
  auto env = default_env();
  if (!env.ok()) return failed("environment", env.error());
  OrtSessionOptions* raw = nullptr;
  // An empty message from take_ort_message means the call succeeded.
  if (std::string m = take_ort_message(api->CreateSessionOptions(&raw)); !m.empty()) return failed("options", m);
  OrtPtr<OrtSessionOptions> options(raw);
  const auto out_path = ort_path(argv[3]);
  // The initializer list makes all three option calls run before any status is checked; the loop
  // then reports the first failure it finds.
  for (OrtStatus* st : {api->SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_EXTENDED),
                        api->SetOptimizedModelFilePath(options.get(), out_path.c_str()),
                        api->AddSessionConfigEntry(options.get(), "session.save_model_format", "ORT")}) {
    if (std::string m = take_ort_message(st); !m.empty()) return failed("options", m);
  }
  OrtSession* session = nullptr;
  // Creating the session performs the conversion: with an optimized model path and the ORT save
  // format set, loading argv[2] writes the optimized model to argv[3].
  if (std::string m = take_ort_message(api->CreateSession(env.value(), ort_path(argv[2]).c_str(), options.get(), &session));
      !m.empty())
    return failed("model", m);
  // The session is held only so it is released at exit; no inference runs.
  OrtPtr<OrtSession> keep(session);
  std::printf("wrote %s\n", argv[3]);
  return 0;
}
