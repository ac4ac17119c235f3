// The light palette shared by the input windows.
#pragma once

#include <cstdint>

namespace tarnel {

struct Rgb {
  std::uint8_t r, g, b;
};

namespace palette {
inline constexpr Rgb kBackground{247, 249, 250};
inline constexpr Rgb kText{77, 84, 90};
inline constexpr Rgb kAccent{10, 117, 169};  // highlighted items, active buttons
inline constexpr Rgb kLine{228, 233, 236};   // separators and frames
}  // namespace palette

}  // namespace tarnel
