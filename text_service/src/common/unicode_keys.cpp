/*
 * Converts the UTF-8 text to UTF-16 and emits a key-down and then a key-up for each unit,
 * reserving two events per unit.
 */
#include "common/unicode_keys.h"

#include "common/utf8.h"

namespace tarnel {

std::vector<UnicodeKeyEvent> unicode_key_events(std::string_view utf8) {
  std::vector<UnicodeKeyEvent> events;
  const std::u16string units = utf8_to_utf16(utf8);
  events.reserve(units.size() * 2);
  for (char16_t unit : units) {
    events.push_back({unit, false});
    events.push_back({unit, true});
  }
  return events;
}

}  // namespace tarnel
