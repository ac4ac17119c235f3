/*
 * Turns the model's raw scores into candidate strings. parse_labels builds the table from class
 * number to label once, when the model loads. For each request, softmax turns the scores into
 * probabilities, candidate_slots bounds how many to keep, select_top_k picks that many class
 * numbers, best first, and label_classes maps them back to labels. The class numbers only line up
 * if the label file has one non-empty line per model output, in the same order.
 */
#include "inference/candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace tarnel::hw {

std::vector<std::string> parse_labels(std::string_view text) {
  std::vector<std::string> labels;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // When no newline is left, the last line takes the rest of the text, and the empty view ends
    // the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Lines ending in CRLF lose the carriage return, so they give the same labels as lines ending
    // in LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only the part before the first tab counts; a line with no tab uses all of it. Blank fields
    // are skipped without using up a class number, so "a\n\nb" makes "a" class 0 and "b" class 1.
    const std::string_view field = trim_unicode(line.substr(0, line.find('\t')));
    if (!field.empty()) labels.emplace_back(field);
  }
  return labels;
}

std::vector<float> softmax(const float* scores, size_t n) {
  // Subtracting the largest score keeps exp from overflowing. For scores {1000, 999}: exp(0)=1 and
  // exp(-1)≈0.368, the sum is 1.368, so p ≈ {0.731, 0.269}.
  float m = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < n; ++i)
    if (!std::isnan(scores[i]) && scores[i] > m) m = scores[i];
  std::vector<float> p(n);
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    p[i] = std::exp(scores[i] - m);
    sum += p[i];
  }
  // If the sum is zero or NaN, it is not positive, so the values are left as exp gave them rather
  // than divided.
  if (sum > 0.0f)
    for (float& v : p) v /= sum;
  return p;
}

std::vector<int32_t> select_top_k(const std::vector<float>& probabilities, size_t k) {
  struct Slot {
    float p = -std::numeric_limits<float>::infinity();
    int32_t cls = -1;
  };
  if (k == 0) return {};
  // The k slots stay sorted in descending order. Each starts at -inf with class -1, so a
  // probability of -inf or NaN never takes a slot.
  std::vector<Slot> slots(k);
  for (size_t i = 0; i < probabilities.size(); ++i) {
    const float p = probabilities[i];
    if (!(p > slots[k - 1].p)) continue;  // NaN never enters, equals stay out
    size_t j = k - 1;
    // The strict comparison keeps an earlier class ahead of a later equal one. For p {0.2, 0.5,
    // 0.5, 0.1} and k=2 the result is [1, 2].
    while (j > 0 && p > slots[j - 1].p) {
      slots[j] = slots[j - 1];
      --j;
    }
    slots[j] = {p, static_cast<int32_t>(i)};
  }
  std::vector<int32_t> out;
  // Slots never filled, because there were fewer usable probabilities than k, are dropped, so the
  // answer can be shorter than k.
  for (const Slot& s : slots)
    if (s.cls >= 0) out.push_back(s.cls);
  return out;
}

size_t candidate_slots(uint64_t limit, size_t classes) {
  // A limit of 5 with 3 classes gives 3 slots; a limit of 0 gives 1.
  const uint64_t wanted = limit == 0 ? 1 : limit;
  return static_cast<size_t>(std::min<uint64_t>(wanted, classes));
}

std::vector<std::string> label_classes(const std::vector<int32_t>& classes, const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  for (int32_t c : classes)
    if (c >= 0 && static_cast<size_t>(c) < labels.size()) out.push_back(labels[c]);
  return out;
}

}  // namespace tarnel::hw
