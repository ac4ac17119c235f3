// The text of one exchange with the recogniser program: the request line the
// panel sends and the candidates read from its reply line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handwriting_panel/panel_layout.h"

namespace tarnel::hw_panel {

// {"strokes":[[[x,y],…],…],"limit":8}, coordinates truncated to integers.
std::string ochw_request(const std::vector<Stroke>& strokes);

// The strings of the reply's "candidates" array, in order, at most 8 (the
// panel's strip divides its width by their number); anything else gives none.
std::vector<std::string> ochw_candidates(std::string_view reply_line);

// Whether the reply says the recogniser cannot recognise anything: an error
// other than one about this request (a parse fault, strokes without a point),
// such as a model it cannot find or load.
bool ochw_reply_says_unavailable(std::string_view reply_line);

// Whether TARNEL_HW_ENGINE's value selects the recogniser program.
bool selects_ochw(const std::optional<std::string>& engine_value);

}  // namespace tarnel::hw_panel
