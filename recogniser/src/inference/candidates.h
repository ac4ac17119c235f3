// From the model's scores to candidate strings: labels, softmax, best k.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::hw {

// One label per line: the part before the first tab, trimmed of Unicode white
// space; lines that leave nothing take no class number. `text` is valid UTF-8.
std::vector<std::string> parse_labels(std::string_view text);

// Softmax in single precision; NaN scores are passed over for the maximum.
std::vector<float> softmax(const float* scores, size_t n);

// Up to k classes by descending probability; among equals the earlier class.
std::vector<int32_t> select_top_k(const std::vector<float>& probabilities, size_t k);

// k for a request: the limit (0 counts as 1), bounded by the number of classes
// so that a huge limit costs nothing (no answer can hold more than n anyway).
size_t candidate_slots(uint64_t limit, size_t classes);

// The labels of the chosen classes, skipping classes without a label.
std::vector<std::string> label_classes(const std::vector<int32_t>& classes, const std::vector<std::string>& labels);

}  // namespace tarnel::hw
