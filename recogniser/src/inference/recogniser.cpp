/*
 * Loads the handwriting recogniser and answers one request with it. load_recogniser finds the
 * model folder and checks that the model, the labels and the runtime library are all there. It
 * then binds the runtime, parses the labels and opens a session with an optional thread count.
 * Last, it records the session's input and output names in a Recogniser that owns the session.
 * run_inference needs a recogniser that loaded successfully, since it relies on the bound API. It
 * wraps the caller's tensor, runs the session, checks that the first output is a float tensor in
 * main memory, and hands the scores to the candidate functions. Every failure comes back as text
 * with the stage that failed.
 */
#include "inference/recogniser.h"

#include "base/text.h"
#include "inference/candidates.h"
#include "platform/hw_log.h"
#include "platform/hw_platform.h"
#include "raster/rasterise.h"

namespace tarnel::hw {
namespace {

using Names = std::vector<std::string>;

// Paths in failure texts: any byte that is not valid UTF-8 shows as U+FFFD.
std::string shown(const std::string& path) {
  if (is_valid_utf8(path)) return path;
  std::string out;
  for (size_t i = 0; i < path.size();) {
    const auto lead = static_cast<unsigned char>(path[i]);
    // The sequence length is guessed from the lead byte. A sequence that fails validation becomes
    // one U+FFFD and the scan moves on a single byte, so "a\xFFb" shows as "a", U+FFFD, "b".
    const size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (is_valid_utf8(std::string_view(path).substr(i, len))) {
      out.append(path, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Count and get are pointers to OrtApi members, so one body serves both the inputs and the
// outputs. Each name is copied into a std::string and then freed with the same allocator.
template <class Count, class GetName>
Result<Names> session_names(const OrtApi* api, OrtSession* session, Count count, GetName get) {
  OrtAllocator* alloc = nullptr;
  if (std::string m = take_ort_message(api->GetAllocatorWithDefaultOptions(&alloc)); !m.empty())
    return Result<Names>::failure(m);
  size_t n = 0;
  if (std::string m = take_ort_message((api->*count)(session, &n)); !m.empty()) return Result<Names>::failure(m);
  Names names;
  for (size_t i = 0; i < n; ++i) {
    char* name = nullptr;
    if (std::string m = take_ort_message((api->*get)(session, i, alloc, &name)); !m.empty())
      return Result<Names>::failure(m);
    names.emplace_back(name);
    // A failure to free the name is released and ignored; the copy is already made.
    take_ort_message(api->AllocatorFree(alloc, name));
  }
  return Result<Names>::success(std::move(names));
}

}  // namespace

// A TARNEL_HW_DIR value that is set but refused stops the search with the refusal, instead of
// falling back. Only when the variable gives nothing is the folder beside the program used.
Result<std::string> resolve_model_dir() {
  std::string refusal;
  if (auto dir = absolute_path_variable("TARNEL_HW_DIR", &refusal)) return Result<std::string>::success(*dir);
  if (!refusal.empty()) return Result<std::string>::failure(refusal);
  // Only the program's own folder: a folder any user can create is never tried.
  const std::string program = platform::program_path().value_or(std::string());
  return Result<std::string>::success(join_path(parent_folder(program), "models"));
}

Result<std::unique_ptr<Recogniser>> load_recogniser(int intra_op_threads) {
  using R = Result<std::unique_ptr<Recogniser>>;
  const auto resolved = resolve_model_dir();
  if (!resolved.ok()) return R::failure(resolved.error());
  const std::string& folder = resolved.value();
  const std::string model = join_path(folder, kModelFile);
  const std::string labels_path = join_path(folder, kLabelFile);
  const std::string runtime = join_path(folder, platform::kRuntimeFile);
  // The files are checked before anything is bound, so a missing file is named plainly rather than
  // surfacing as a runtime error.
  if (!platform::path_exists(model)) return R::failure("model not found: " + shown(model));
  if (!platform::path_exists(labels_path)) return R::failure("labels not found: " + shown(labels_path));
  if (!platform::path_exists(runtime))
    return R::failure(std::string(platform::kRuntimeFile) + " not found: " + shown(runtime));
  // Because binding happens once per process, a later load from another folder still uses the
  // first runtime bound.
  if (Status bound = bind_runtime(runtime); !bound.ok()) return R::failure(shown(bound.error()));
  const OrtApi* api = ort_api();

  auto text = platform::read_file(labels_path);
  if (!text.ok()) return R::failure("read labels: " + text.error());
  // parse_labels requires valid UTF-8, so anything else is refused here.
  if (!is_valid_utf8(text.value())) return R::failure("read labels: the file is not valid UTF-8");
  auto rec = std::make_unique<Recogniser>();
  rec->labels = parse_labels(text.value());
  write_hw_log("labels loaded = " + std::to_string(rec->labels.size()));

  auto env = default_env();
  if (!env.ok()) return R::failure("session options: " + env.error());
  OrtSessionOptions* raw_options = nullptr;
  if (std::string m = take_ort_message(api->CreateSessionOptions(&raw_options)); !m.empty())
    return R::failure("session options: " + m);
  // From here the options are owned, and they are released on every return path.
  OrtPtr<OrtSessionOptions> options(raw_options);
  // Zero or a negative count leaves the runtime's own thread default.
  if (intra_op_threads > 0) {
    if (std::string m = take_ort_message(api->SetIntraOpNumThreads(options.get(), intra_op_threads)); !m.empty())
      return R::failure("session options: " + m);
  }

  OrtSession* raw_session = nullptr;
  if (std::string m = take_ort_message(api->CreateSession(env.value(), ort_path(model).c_str(), options.get(), &raw_session));
      !m.empty())
    return R::failure("load model " + shown(model) + ": " + m);
  // rec owns the session before the names are read, so a failure below releases it when rec is
  // destroyed.
  rec->session.reset(raw_session);
  auto inputs = session_names(api, raw_session, &OrtApi::SessionGetInputCount, &OrtApi::SessionGetInputName);
  auto outputs = session_names(api, raw_session, &OrtApi::SessionGetOutputCount, &OrtApi::SessionGetOutputName);
  if (!inputs.ok()) return R::failure("load model " + shown(model) + ": " + inputs.error());
  if (!outputs.ok()) return R::failure("load model " + shown(model) + ": " + outputs.error());
  rec->input_names = std::move(inputs.value());
  rec->output_names = std::move(outputs.value());
  write_hw_log("session ready");
  return R::success(std::move(rec));
}

// The runtime reads the caller's floats in place, which is why tensor is a non-const reference. It
// must hold 3 × kCanvasSide × kCanvasSide values to match kShape.
Result<std::vector<std::string>> run_inference(Recogniser& rec, std::vector<float>& tensor, uint64_t limit) {
  using R = Result<std::vector<std::string>>;
  const OrtApi* api = ort_api();
  OrtMemoryInfo* raw_info = nullptr;
  if (std::string m = take_ort_message(api->CreateMemoryInfo("Cpu", OrtDeviceAllocator, 0, OrtMemTypeDefault, &raw_info));
      !m.empty())
    return R::failure("memory info: " + m);
  OrtPtr<OrtMemoryInfo> info(raw_info);

  static constexpr int64_t kShape[4] = {1, 3, kCanvasSide, kCanvasSide};
  OrtValue* raw_input = nullptr;
  if (std::string m = take_ort_message(api->CreateTensorWithDataAsOrtValue(
          info.get(), tensor.data(), tensor.size() * sizeof(float), kShape, 4, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
          &raw_input));
      !m.empty())
    return R::failure("input tensor: " + m);
  OrtPtr<OrtValue> input(raw_input);

  // Only the first input is fed, but every output is requested so that each can be released.
  if (rec.input_names.empty()) return R::failure("run model: the model takes no input");
  if (rec.output_names.empty()) return R::failure("run model: the model gives no output");
  const char* input_name = rec.input_names[0].c_str();
  std::vector<const char*> output_names;
  for (const std::string& n : rec.output_names) output_names.push_back(n.c_str());
  std::vector<OrtValue*> raw_outputs(output_names.size(), nullptr);
  const OrtValue* inputs[1] = {input.get()};
  const std::string run_msg = take_ort_message(api->Run(rec.session.get(), nullptr, &input_name, inputs, 1,
                                                        output_names.data(), output_names.size(), raw_outputs.data()));
  // Every value of this request is released, whatever happens next.
  std::vector<OrtPtr<OrtValue>> outputs;
  // Every raw output is wrapped before run_msg is checked, so a failed run leaks nothing; null
  // entries are never passed to the deleter.
  for (OrtValue* v : raw_outputs) outputs.emplace_back(v);
  if (!run_msg.empty()) return R::failure("run model: " + run_msg);

  // Only the first output is read as scores.
  OrtValue* first = outputs[0].get();
  auto extract_fail = [](const std::string& m) { return R::failure("extract tensor: " + m); };
  ONNXType type = ONNX_TYPE_UNKNOWN;
  if (std::string m = take_ort_message(api->GetValueType(first, &type)); !m.empty()) return extract_fail(m);
  if (type != ONNX_TYPE_TENSOR) return extract_fail("the first output is not a tensor");
  OrtTensorTypeAndShapeInfo* raw_shape = nullptr;
  if (std::string m = take_ort_message(api->GetTensorTypeAndShape(first, &raw_shape)); !m.empty())
    return extract_fail(m);
  OrtPtr<OrtTensorTypeAndShapeInfo> shape(raw_shape);
  ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (std::string m = take_ort_message(api->GetTensorElementType(shape.get(), &element)); !m.empty())
    return extract_fail(m);
  if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return extract_fail("the first output is not float");
  const OrtMemoryInfo* where = nullptr;
  if (std::string m = take_ort_message(api->GetTensorMemoryInfo(first, &where)); !m.empty()) return extract_fail(m);
  OrtMemoryInfoDeviceType device = OrtMemoryInfoDeviceType_CPU;
  api->MemoryInfoGetDeviceType(where, &device);
  if (device != OrtMemoryInfoDeviceType_CPU) return extract_fail("the first output is not in main memory");
  size_t dims = 0;
  if (std::string m = take_ort_message(api->GetDimensionsCount(shape.get(), &dims)); !m.empty())
    return extract_fail(m);
  std::vector<int64_t> dim(dims);
  if (std::string m = take_ort_message(api->GetDimensions(shape.get(), dim.data(), dims)); !m.empty())
    return extract_fail(m);
  float* scores = nullptr;
  if (std::string m = take_ort_message(api->GetTensorMutableData(first, reinterpret_cast<void**>(&scores))); !m.empty())
    return extract_fail(m);

  // The class count is the product of the dimensions: [1, 5000] gives 5000. An unknown (negative)
  // or zero dimension gives an empty answer, not a failure.
  size_t n = 1;
  for (int64_t d : dim) {
    if (d < 0) return R::success({});
    n *= static_cast<size_t>(d);
  }
  if (n == 0) return R::success({});
  const std::vector<float> p = softmax(scores, n);
  // With limit 8 and 5000 classes, 8 slots are filled, and their class numbers are turned into
  // labels.
  return R::success(label_classes(select_top_k(p, candidate_slots(limit, n)), rec.labels));
}

}  // namespace tarnel::hw
