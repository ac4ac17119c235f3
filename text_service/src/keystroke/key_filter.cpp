#include "keystroke/key_filter.h"

namespace tarnel::keys {

bool key_claimed(const KeyProbe& p) {
  const VKey k = p.key;
  if (p.mods.ctrl || p.mods.alt) return false;
  // Without a document nothing typed could be shown or committed: only the
  // mode keys are ours then, the rest goes on to the application.
  if (!p.context && !is_mode_key(k)) return false;
  const bool composing = p.letters > 0 || p.candidates > 0;
  // While letters compose, keypad digits choose as the top-row ones do, no
  // other keypad key reaches the document (see dispatch_key_down), and no key
  // may move the caret or edit the document beside the composition.
  if (is_numpad(k)) return composing;
  if (moves_or_edits_document(k)) return composing;
  // Paging keys are only ours while a page is shown; otherwise they fall
  // through to the punctuation and other tests below.
  if (is_paging_punctuation(k) && p.candidates > 0 && p.chinese) return true;
  // Page keys are ours while composing, whether or not the page can turn.
  if (is_page_key(k) && composing && p.chinese) return true;
  // Without an engine for good, Chinese letters go on to the application
  // rather than vanish (letters kept while it loaded go first).
  if (is_letter(k)) return composing || !(p.chinese && !p.mods.shift && p.engine_failed);
  if (is_punctuation(k)) return p.chinese;
  if (is_editing(k)) return composing;
  if (is_mode_key(k)) return true;
  // A character typed by another program ends the composition first.
  if (k == kPacket) return p.letters > 0;
  if (is_digit(k)) return composing || p.chinese;
  return false;
}

}  // namespace tarnel::keys
