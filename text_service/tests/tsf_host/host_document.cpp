/*
 * Implements the host's document objects over one shared Document: ranges, compositions and the
 * view all hold the same Document through shared_ptr, so an edit made through any of them moves
 * every live anchor. Each TSF call that needs a lock checks its cookie against Document::cookie,
 * which only Context::with_lock sets, for the length of one edit session. RequestEditSession
 * either runs a session at once or queues it on the context and records the context in a
 * per-thread table. run_async_sessions later drains that table for the calling thread.
 * Compositions live in the context's list until EndComposition or terminate_composition removes
 * them.
 */
#include "host_document.h"

#include <algorithm>
#include <cwchar>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tsf_host {
namespace {

// Private interface id under which a host range answers with itself.
// TF_E_LOCKED: a session is already running.
constexpr HRESULT kLockedHr = static_cast<HRESULT>(0x80040500);

constexpr GUID kHostRangeIid = {0x5d1f2a8e, 0x61b4, 0x4c0e, {0x9f, 0x3a, 0x1e, 0x22, 0x7b, 0x40, 0x8c, 0x11}};

// Keeps a position inside [0, size]; for "abc", -3 becomes 0 and 9 becomes 3.
LONG clamp_pos(const Document& doc, LONG pos) {
  return std::clamp<LONG>(pos, 0, static_cast<LONG>(doc.text.size()));
}

}  // namespace

// ---- Document ----------------------------------------------------------------

std::shared_ptr<Anchor> Document::anchor(LONG pos, TfGravity gravity) {
  // The document keeps only a weak reference, so an anchor lives as long as the range or selection
  // that owns it.
  auto a = std::make_shared<Anchor>(Anchor{clamp_pos(*this, pos), gravity});
  anchors.push_back(a);
  return a;
}

// Example on "abcdef" with replace(1, 3, u"XYZW"): delta is 4 - 2 = 2, so an anchor at 5 moves to
// 7. Anchors at 1, 2 or 3 go to 5 if forward and to 1 if backward; an anchor at exactly `to`
// counts as inside.
void Document::replace(LONG from, LONG to, std::u16string_view with) {
  from = clamp_pos(*this, from);
  // Clamped and ordered so that `to - from` is never negative, even when the caller passes them
  // reversed.
  to = std::max(from, clamp_pos(*this, to));
  text.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), with);
  const LONG delta = static_cast<LONG>(with.size()) - (to - from);
  // Pruning expired entries first means every lock() in the loop below returns a live anchor.
  std::erase_if(anchors, [](const std::weak_ptr<Anchor>& w) { return w.expired(); });
  for (const auto& weak : anchors) {
    auto a = weak.lock();
    if (a->pos > to) {
      a->pos += delta;
    } else if (a->pos >= from) {
      a->pos = a->gravity == TF_GRAVITY_FORWARD ? from + static_cast<LONG>(with.size()) : from;
    }
  }
}

// ---- Range --------------------------------------------------------------------

Range::Range(std::shared_ptr<Document> doc, LONG start, LONG end)
    : doc_(std::move(doc)),
      start_(doc_->anchor(start, TF_GRAVITY_BACKWARD)),
      end_(doc_->anchor(std::max(start, end), TF_GRAVITY_FORWARD)) {}

void* Range::find_interface(REFIID riid) {
  // Answering the private id is what lets Range::from tell a host range from any other ITfRange.
  if (riid == IID_ITfRange || riid == kHostRangeIid) return static_cast<ITfRange*>(this);
  return nullptr;
}

Range* Range::from(ITfRange* range) {
  if (!range) return nullptr;
  void* found = nullptr;
  // Only a host range answers this id, so a foreign ITfRange yields nullptr here.
  if (FAILED(range->QueryInterface(kHostRangeIid, &found)) || !found) return nullptr;
  // find_interface handed out an ITfRange*, so the cast back to Range must go through that same
  // base.
  auto* host = static_cast<Range*>(static_cast<ITfRange*>(found));
  // Undoes the AddRef from QueryInterface; the returned pointer is borrowed and valid only while
  // the caller's reference is.
  host->Release();  // the caller keeps its own reference
  return host;
}

HRESULT Range::GetText(TfEditCookie ec, DWORD, WCHAR* text, ULONG max, ULONG* got) {
  if (!doc_->can_read(ec)) return TF_E_NOLOCK;
  const auto part =
      doc_->text.substr(static_cast<std::size_t>(start()), static_cast<std::size_t>(end() - start()));
  // Copies at most `max` characters and writes no terminator; a range [1, 4) read with max 2
  // returns 2.
  const ULONG n = std::min<ULONG>(max, static_cast<ULONG>(part.size()));
  if (text) std::copy_n(part.data(), n, reinterpret_cast<char16_t*>(text));
  if (got) *got = n;
  return S_OK;
}

HRESULT Range::SetText(TfEditCookie ec, DWORD, const WCHAR* text, LONG cch) {
  if (!doc_->can_write(ec)) return TF_E_NOLOCK;
  // A negative count means "up to the terminator"; a null text with any count replaces the range
  // with nothing.
  if (cch < 0) cch = text ? static_cast<LONG>(wcslen(text)) : 0;
  const std::u16string with(reinterpret_cast<const char16_t*>(text),
                            static_cast<std::size_t>(text ? cch : 0));
  doc_->replace(start(), end(), with);
  return S_OK;
}

HRESULT Range::IsEmpty(TfEditCookie ec, WINBOOL* empty) {
  if (!doc_->can_read(ec)) return TF_E_NOLOCK;
  // Compares live anchor positions, so a range emptied by an edit around it reports empty.
  if (empty) *empty = start() == end();
  return S_OK;
}

HRESULT Range::Collapse(TfEditCookie ec, TfAnchor pos) {
  if (!doc_->can_read(ec)) return TF_E_NOLOCK;
  if (pos == TF_ANCHOR_START) {
    end_->pos = start_->pos;
  } else {
    start_->pos = end_->pos;
  }
  return S_OK;
}

HRESULT Range::GetGravity(TfGravity* start, TfGravity* end) {
  if (start) *start = start_->gravity;
  if (end) *end = end_->gravity;
  return S_OK;
}

HRESULT Range::SetGravity(TfEditCookie ec, TfGravity start, TfGravity end) {
  if (!doc_->can_read(ec)) return TF_E_NOLOCK;
  start_->gravity = start;
  end_->gravity = end;
  return S_OK;
}

// Makes an independent range with its own anchors: moving or collapsing the clone leaves this one
// unchanged.
HRESULT Range::Clone(ITfRange** clone) {
  if (!clone) return E_INVALIDARG;
  auto* copy = new Range(doc_, start(), end());
  // The constructor always sets backward/forward gravity, so the source's gravity has to be copied
  // explicitly.
  copy->start_->gravity = start_->gravity;
  copy->end_->gravity = end_->gravity;
  *clone = copy;
  return S_OK;
}

// ---- Composition ------------------------------------------------------------

Composition::Composition(Context* context, ComPtr<Range> range, ComPtr<ITfCompositionSink> sink)
    : context_(context), range_(std::move(range)), sink_(std::move(sink)) {}

void* Composition::find_interface(REFIID riid) {
  return riid == IID_ITfComposition ? static_cast<ITfComposition*>(this) : nullptr;
}

HRESULT Composition::GetRange(ITfRange** range) {
  if (!range) return E_INVALIDARG;
  if (ended_) return E_UNEXPECTED;
  // Hands out a clone, so the caller cannot move the composition's own anchors.
  return range_->Clone(range);
}

HRESULT Composition::EndComposition(TfEditCookie ec) {
  if (!context_->doc->can_write(ec)) return TF_E_NOLOCK;
  if (ended_) return E_UNEXPECTED;
  // Set before forget, which drops the context's reference to this composition; the caller's
  // reference from StartComposition remains.
  ended_ = true;
  context_->forget(this);
  return S_OK;
}

// ---- ContextView --------------------------------------------------------------

void* ContextView::find_interface(REFIID riid) {
  return riid == IID_ITfContextView ? static_cast<ITfContextView*>(this) : nullptr;
}

RECT ContextView::rect_of(LONG start, LONG end) const {
  const auto& g = geometry;
  // With the default geometry, [2, 5) gives {132, 200, 180, 222}; an empty range gives a
  // zero-width caret rectangle.
  return RECT{g.x + start * g.char_width, g.y, g.x + end * g.char_width, g.y + g.line_height};
}

HRESULT ContextView::GetTextExt(TfEditCookie ec, ITfRange* range, RECT* rect, WINBOOL* clipped) {
  if (!doc_->can_read(ec)) return TF_E_NOLOCK;
  // Only host ranges can be measured; any other ITfRange is answered E_INVALIDARG.
  Range* host = Range::from(range);
  if (!host || !rect) return E_INVALIDARG;
  if (fail_text_ext) return E_FAIL;
  *rect = rect_of(host->start(), host->end());
  if (clipped) *clipped = FALSE;
  return S_OK;
}

HRESULT ContextView::GetWnd(HWND* hwnd) {
  if (!hwnd) return E_INVALIDARG;
  *hwnd = window;
  return S_OK;
}

// ---- Context ------------------------------------------------------------------

Context::Context()
    : doc(std::make_shared<Document>()), view(ComPtr<ContextView>::attach(new ContextView(doc))) {}

Context::~Context() = default;

void* Context::find_interface(REFIID riid) {
  // identity() returns this same ITfContext pointer, so IID_IUnknown and IID_ITfContext agree.
  if (riid == IID_ITfContext) return static_cast<ITfContext*>(this);
  if (riid == IID_ITfContextComposition) return static_cast<ITfContextComposition*>(this);
  if (riid == IID_ITfInsertAtSelection) return static_cast<ITfInsertAtSelection*>(this);
  return nullptr;
}

std::string Context::text_utf8() const { return tarnel::utf16_to_utf8(doc->text); }

void Context::set_text(const std::u16string& text, LONG caret) {
  // Replacing the whole text moves the old anchors to 0 or to the new end, by their gravity.
  doc->replace(0, static_cast<LONG>(doc->text.size()), text);
  if (caret < 0) {
    doc->sel_start.reset();
    doc->sel_end.reset();
    return;
  }
  // A caret past the end is clamped by anchor(); the previous selection anchors are released and
  // pruned on the next replace.
  doc->sel_start = doc->anchor(caret, TF_GRAVITY_BACKWARD);
  doc->sel_end = doc->anchor(caret, TF_GRAVITY_FORWARD);
}

LONG Context::caret() const { return doc->sel_end ? doc->sel_end->pos : -1; }

Composition* Context::active_composition() const {
  for (const auto& c : compositions_) {
    // The first composition not yet ended counts as the active one.
    if (!c->ended()) return c.get();
  }
  return nullptr;
}

std::string Context::composition_text() const {
  Composition* c = active_composition();
  if (!c) return {};
  const LONG s = c->range().start(), e = c->range().end();
  return tarnel::utf16_to_utf8(
      doc->text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)));
}

void Context::forget(Composition* c) {
  std::erase_if(compositions_, [c](const ComPtr<Composition>& r) { return r.get() == c; });
}

template <class Fn>
HRESULT Context::with_lock(bool write, Fn fn) {
  // Sessions do not nest: while a cookie is set, any further lock request gets kLockedHr and fn is
  // not run.
  if (doc->cookie != 0) return kLockedHr;
  // Cookies start at 100 and only grow, so a cookie saved from an earlier session never matches a
  // later one.
  doc->cookie = doc->next_cookie++;
  doc->write_session = write;
  const HRESULT hr = fn(doc->cookie);
  doc->cookie = 0;
  doc->write_session = false;
  return hr;
}

void Context::terminate_composition() {
  ComPtr<Composition> c(active_composition());
  if (!c) return;
  // If a session already holds the lock, the sink is not told, but the composition below is still
  // ended and forgotten.
  with_lock(true, [&](TfEditCookie ec) {
    if (c->sink()) c->sink()->OnCompositionTerminated(ec, c.get());
    return S_OK;
  });
  c->mark_ended();
  forget(c.get());
}

namespace {

// Like TSF's, per UI thread: a key event and the asynchronous sessions
// queued on a thread's documents are that thread's.
thread_local bool g_handling_key_event = false;

// Contexts holding queued asynchronous sessions, by the thread that queued
// them. Not a thread_local vector: mingw-w64 runs the destructors of such
// objects at thread exit after it has freed the thread's storage, and any
// thread that pumped (a test's helper thread too) then crashes as it ends.
struct QueuedSessionContexts {
  // Guards by_thread; any thread can queue or drain.
  std::mutex mutex;
  // One entry per queued request, so a context with three queued sessions appears three times.
  std::map<DWORD, std::deque<ComPtr<Context>>> by_thread;
};

QueuedSessionContexts& queued_session_contexts() {
  static auto* table = new QueuedSessionContexts();  // kept: threads may pump until the process ends
  return *table;
}

void queue_sessions_of(Context* context) {
  auto& table = queued_session_contexts();
  std::lock_guard<std::mutex> lock(table.mutex);
  // The first drain of this context runs all its sessions; its later entries find queued_ empty
  // and run nothing.
  table.by_thread[GetCurrentThreadId()].emplace_back(context);
}

// The next context of this thread with queued sessions, none when there is none.
ComPtr<Context> next_context_with_queued_sessions() {
  auto& table = queued_session_contexts();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto it = table.by_thread.find(GetCurrentThreadId());
  if (it == table.by_thread.end()) return {};
  // A thread's deque is erased once empty, so a found entry always has a front.
  ComPtr<Context> next = std::move(it->second.front());
  it->second.pop_front();
  if (it->second.empty()) table.by_thread.erase(it);
  return next;
}

}  // namespace

// thread_local: setting it on one thread does not let sessions on another run synchronously.
void set_handling_key_event(bool on) { g_handling_key_event = on; }
bool handling_key_event() { return g_handling_key_event; }

// Each pass takes one entry under the mutex and runs it with the mutex released.
void run_async_sessions() {
  // Sessions may queue more while they run: the table is not held meanwhile.
  while (ComPtr<Context> context = next_context_with_queued_sessions()) context->run_queued_sessions();
}

HRESULT Context::RequestEditSession(TfClientId, ITfEditSession* session, DWORD flags, HRESULT* session_hr) {
  if (!session || !session_hr) return E_INVALIDARG;
  // Checked before every other test, so a foreign-thread request is counted even when sessions are
  // refused.
  if (GetCurrentThreadId() != home_thread) {
    // TSF's objects belong to the thread that made them.
    ++foreign_thread_requests;
    return RPC_E_WRONG_THREAD;
  }
  if (refuse_sessions) return E_FAIL;
  if (throw_in_sessions) throw std::runtime_error("edit session refused by throwing");
  // Write only when every TF_ES_READWRITE bit is present; TF_ES_READ alone gives a read cookie.
  const bool write = (flags & TF_ES_READWRITE) == TF_ES_READWRITE;
  const bool can_run_now = handling_key_event() || !sync_only_in_key_events;
  // A synchronous request made while a session holds the lock falls through to with_lock and
  // returns kLockedHr, leaving session_hr unset.
  if (flags & TF_ES_SYNC) {
    if (!can_run_now) {
      ++refused_sync_sessions;
      *session_hr = TF_E_SYNCHRONOUS;
      // The call itself succeeds; the refusal travels in session_hr, as with TSF.
      return S_OK;
    }
  } else if ((flags & TF_ES_ASYNC) || !can_run_now || doc->cookie != 0) {
    // TF_ES_ASYNC, or "don't care" when it cannot run now: queued.
    queued_.push_back(QueuedSession{ComPtr<ITfEditSession>(session), write});
    queue_sessions_of(this);
    *session_hr = TF_S_ASYNC;
    return S_OK;
  }
  // Counted before the lock is taken, so a session that fails still counts.
  ++sessions;
  if (write) ++write_sessions;
  return with_lock(write, [&](TfEditCookie ec) {
    *session_hr = session->DoEditSession(ec);
    return S_OK;
  });
}

void Context::run_queued_sessions() {
  std::vector<QueuedSession> queue = std::move(queued_);
  // A moved-from vector is only valid, not guaranteed empty; clearing makes sessions queued while
  // this loop runs start from an empty queue.
  queued_.clear();
  for (QueuedSession& q : queue) {
    ++sessions;
    if (q.write) ++write_sessions;
    with_lock(q.write, [&](TfEditCookie ec) { return q.session->DoEditSession(ec); });
  }
}

HRESULT Context::InWriteSession(TfClientId, WINBOOL* in_write) {
  if (!in_write) return E_INVALIDARG;
  *in_write = doc->cookie != 0 && doc->write_session;
  return S_OK;
}

HRESULT Context::GetSelection(TfEditCookie ec, ULONG, ULONG count, TF_SELECTION* sel, ULONG* fetched) {
  if (!doc->can_read(ec)) return TF_E_NOLOCK;
  if (!sel || !fetched) return E_INVALIDARG;
  *fetched = 0;
  // At most one selection is returned; sel_end is always set together with sel_start.
  if (count == 0 || !doc->sel_start) return S_OK;
  // The caller receives this range's only reference.
  sel[0].range = new Range(doc, doc->sel_start->pos, doc->sel_end->pos);
  sel[0].style.ase = TF_AE_END;
  sel[0].style.fInterimChar = FALSE;
  *fetched = 1;
  return S_OK;
}

HRESULT Context::SetSelection(TfEditCookie ec, ULONG count, const TF_SELECTION* sel) {
  if (!doc->can_write(ec)) return TF_E_NOLOCK;
  // Only exactly one selection is accepted; its positions are copied, so later edits to the passed
  // range do not move the selection.
  if (count != 1 || !sel) return E_INVALIDARG;
  Range* range = Range::from(sel[0].range);
  if (!range) return E_INVALIDARG;
  doc->sel_start = doc->anchor(range->start(), TF_GRAVITY_BACKWARD);
  doc->sel_end = doc->anchor(range->end(), TF_GRAVITY_FORWARD);
  return S_OK;
}

HRESULT Context::GetStart(TfEditCookie ec, ITfRange** start) {
  if (!doc->can_read(ec)) return TF_E_NOLOCK;
  if (!start) return E_INVALIDARG;
  *start = new Range(doc, 0, 0);
  return S_OK;
}

HRESULT Context::GetEnd(TfEditCookie ec, ITfRange** end) {
  if (!doc->can_read(ec)) return TF_E_NOLOCK;
  if (!end) return E_INVALIDARG;
  const LONG n = static_cast<LONG>(doc->text.size());
  *end = new Range(doc, n, n);
  return S_OK;
}

HRESULT Context::GetActiveView(ITfContextView** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!has_view) return E_FAIL;
  *out = copy_out(view);
  return S_OK;
}

HRESULT Context::StartComposition(TfEditCookie ec, ITfRange* range, ITfCompositionSink* sink,
                                  ITfComposition** composition) {
  if (!composition) return E_INVALIDARG;
  *composition = nullptr;
  if (!doc->can_write(ec)) return TF_E_NOLOCK;
  Range* at = Range::from(range);
  if (!at) return E_INVALIDARG;
  if (refuse_compositions) return E_FAIL;
  // The composition gets its own anchors rather than sharing the caller's range.
  auto own = ComPtr<Range>::attach(new Range(doc, at->start(), at->end()));
  auto created = ComPtr<Composition>::attach(new Composition(this, own, ComPtr<ITfCompositionSink>(sink)));
  // The context holds one reference and the caller gets another through copy_out.
  compositions_.push_back(created);
  *composition = copy_out(created);
  return S_OK;
}

HRESULT Context::InsertTextAtSelection(TfEditCookie ec, DWORD, const WCHAR* text, LONG cch,
                                       ITfRange** range) {
  if (!doc->can_write(ec)) return TF_E_NOLOCK;
  if (cch < 0) cch = text ? static_cast<LONG>(wcslen(text)) : 0;
  // Without a selection, text goes at the end and a selection is created there.
  if (!doc->sel_start) {
    const LONG n = static_cast<LONG>(doc->text.size());
    doc->sel_start = doc->anchor(n, TF_GRAVITY_BACKWARD);
    doc->sel_end = doc->anchor(n, TF_GRAVITY_FORWARD);
  }
  const LONG from = doc->sel_start->pos, to = doc->sel_end->pos;
  // The selection's backward start stays at `from` and its forward end moves past the insert: "ab"
  // with caret 1 and "XY" gives "aXYb" with selection [1, 3) and caret 3.
  doc->replace(from, to,
               std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(cch)));
  if (range) *range = new Range(doc, from, from + cch);
  return S_OK;
}

// ---- DocumentMgr ----------------------------------------------------------------

void* DocumentMgr::find_interface(REFIID riid) {
  return riid == IID_ITfDocumentMgr ? static_cast<ITfDocumentMgr*>(this) : nullptr;
}

HRESULT DocumentMgr::GetTop(ITfContext** context) {
  if (!context) return E_INVALIDARG;
  *context = top ? static_cast<ITfContext*>(copy_out(top)) : nullptr;
  return S_OK;
}

}  // namespace tsf_host
