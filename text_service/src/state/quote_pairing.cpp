/*
 * Flips one quote kind open or closed per document.
 */
#include "state/quote_pairing.h"

namespace tarnel {

bool QuotePairing::take_open(Document document, Kind kind) {
  Open& open = open_[document];
  bool& left_open = kind == Kind::Double ? open.double_quote : open.single_quote;
  const bool opens = !left_open;
  left_open = opens;
  // Dropping fully closed documents keeps the map to documents with a quote open.
  if (!open.double_quote && !open.single_quote) open_.erase(document);
  return opens;
}

void QuotePairing::forget(Document document) { open_.erase(document); }

}  // namespace tarnel
