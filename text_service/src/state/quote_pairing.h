// Which full-width quote comes next, kept per document: a quote opened in one
// document is closed there, whatever was typed in another one meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace tarnel {

class QuotePairing {
 public:
  // A document as the caller identifies it (the address of its COM identity).
  using Document = std::uintptr_t;
  enum class Kind { Double, Single };

  // Whether the next quote of that kind opens in the document; flips it.
  bool take_open(Document document, Kind kind);
  // The document is gone: whatever it left open is forgotten.
  void forget(Document document);
  // Documents with a quote left open; the others are not remembered.
  std::size_t open_documents() const { return open_.size(); }

 private:
  struct Open {
    bool double_quote = false;
    bool single_quote = false;
  };
  std::unordered_map<Document, Open> open_;
};

}  // namespace tarnel
