// The loaded model: its session and labels, and one request's run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "inference/ort_runtime.h"

namespace tarnel::hw {

inline constexpr char kModelFile[] = "ochw.ort";
inline constexpr char kLabelFile[] = "ochw_labels.txt";

struct Recogniser {
  OrtPtr<OrtSession> session;
  std::vector<std::string> labels;
  std::vector<std::string> input_names;
  std::vector<std::string> output_names;
};

// TARNEL_HW_DIR when set, else the "models" folder beside the program. A
// relative TARNEL_HW_DIR is refused: it would name a folder that depends on
// where the program was started from.
Result<std::string> resolve_model_dir();

// Binds the runtime (once), reads the labels and opens the session. The
// program leaves the session options at the runtime's defaults; a positive
// `intra_op_threads` (benchmarks) fixes the threads of one run.
Result<std::unique_ptr<Recogniser>> load_recogniser(int intra_op_threads = 0);

// One run of the model over the input tensor; the best classes' labels.
Result<std::vector<std::string>> run_inference(Recogniser& rec, std::vector<float>& tensor, uint64_t limit);

}  // namespace tarnel::hw
