// The work of one composition edit session.
#pragma once

namespace tarnel {

enum class EditAction : int {
  Update = 0,  // start a composition if none is open, then set its text
  Commit = 1,  // replace the composition's text and end it (or insert at the selection)
  End = 2,     // end the composition, leaving its text in the document
  Cancel = 3,  // empty the composition's text, end it and repaint the document window
};

}  // namespace tarnel
