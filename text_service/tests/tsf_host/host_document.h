// The document side of the TSF test host: a context over a UTF-16 buffer with
// synchronous edit sessions, ranges whose anchors move with edits, a
// selection, compositions with their sinks, insert-at-selection and a context
// view that reports a caret rectangle. Writes outside a session, or with the
// cookie of a read-only session, are refused with TF_E_NOLOCK.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/tsf_decl.h"
#include "common/utf8.h"
#include "host_com.h"

namespace tsf_host {

struct Anchor {
  LONG pos = 0;
  TfGravity gravity = TF_GRAVITY_BACKWARD;
};

// Text, anchors, selection and the current lock of one document.
struct Document {
  std::u16string text;
  std::vector<std::weak_ptr<Anchor>> anchors;
  std::shared_ptr<Anchor> sel_start, sel_end;  // empty: the document has no selection
  TfEditCookie cookie = 0;                     // of the running session, 0 outside one
  bool write_session = false;
  TfEditCookie next_cookie = 100;

  std::shared_ptr<Anchor> anchor(LONG pos, TfGravity gravity);
  // Replaces [from, to) and moves every anchor: before the edit unchanged, after
  // it shifted, inside it to the start (backward gravity) or the end (forward).
  void replace(LONG from, LONG to, std::u16string_view with);
  bool can_read(TfEditCookie ec) const { return ec != 0 && ec == cookie; }
  bool can_write(TfEditCookie ec) const { return can_read(ec) && write_session; }
};

class Context;

class Range final : public HostObject<Range, ITfRange> {
 public:
  Range(std::shared_ptr<Document> doc, LONG start, LONG end);
  IUnknown* identity() { return static_cast<ITfRange*>(this); }
  void* find_interface(REFIID riid);

  LONG start() const { return start_->pos; }
  LONG end() const { return end_->pos; }
  // The host range behind an ITfRange handed back by the text service.
  static Range* from(ITfRange* range);

  HRESULT STDMETHODCALLTYPE GetText(TfEditCookie ec, DWORD flags, WCHAR* text, ULONG max,
                                    ULONG* got) override;
  HRESULT STDMETHODCALLTYPE SetText(TfEditCookie ec, DWORD flags, const WCHAR* text, LONG cch) override;
  HRESULT STDMETHODCALLTYPE IsEmpty(TfEditCookie ec, WINBOOL* empty) override;
  HRESULT STDMETHODCALLTYPE Collapse(TfEditCookie ec, TfAnchor pos) override;
  HRESULT STDMETHODCALLTYPE GetGravity(TfGravity* start, TfGravity* end) override;
  HRESULT STDMETHODCALLTYPE SetGravity(TfEditCookie ec, TfGravity start, TfGravity end) override;
  HRESULT STDMETHODCALLTYPE Clone(ITfRange** clone) override;
  TSF_HOST_NOTIMPL(GetFormattedText(TfEditCookie, IDataObject**))
  TSF_HOST_NOTIMPL(GetEmbedded(TfEditCookie, REFGUID, REFIID, IUnknown**))
  TSF_HOST_NOTIMPL(InsertEmbedded(TfEditCookie, DWORD, IDataObject*))
  TSF_HOST_NOTIMPL(ShiftStart(TfEditCookie, LONG, LONG*, const TF_HALTCOND*))
  TSF_HOST_NOTIMPL(ShiftEnd(TfEditCookie, LONG, LONG*, const TF_HALTCOND*))
  TSF_HOST_NOTIMPL(ShiftStartToRange(TfEditCookie, ITfRange*, TfAnchor))
  TSF_HOST_NOTIMPL(ShiftEndToRange(TfEditCookie, ITfRange*, TfAnchor))
  TSF_HOST_NOTIMPL(ShiftStartRegion(TfEditCookie, TfShiftDir, WINBOOL*))
  TSF_HOST_NOTIMPL(ShiftEndRegion(TfEditCookie, TfShiftDir, WINBOOL*))
  TSF_HOST_NOTIMPL(IsEqualStart(TfEditCookie, ITfRange*, TfAnchor, WINBOOL*))
  TSF_HOST_NOTIMPL(IsEqualEnd(TfEditCookie, ITfRange*, TfAnchor, WINBOOL*))
  TSF_HOST_NOTIMPL(CompareStart(TfEditCookie, ITfRange*, TfAnchor, LONG*))
  TSF_HOST_NOTIMPL(CompareEnd(TfEditCookie, ITfRange*, TfAnchor, LONG*))
  TSF_HOST_NOTIMPL(AdjustForInsert(TfEditCookie, ULONG, WINBOOL*))
  TSF_HOST_NOTIMPL(GetContext(ITfContext**))

 private:
  std::shared_ptr<Document> doc_;
  std::shared_ptr<Anchor> start_, end_;
};

class Composition final : public HostObject<Composition, ITfComposition> {
 public:
  Composition(Context* context, ComPtr<Range> range, ComPtr<ITfCompositionSink> sink);
  IUnknown* identity() { return static_cast<ITfComposition*>(this); }
  void* find_interface(REFIID riid);

  bool ended() const { return ended_; }
  Range& range() { return *range_.get(); }
  ITfCompositionSink* sink() { return sink_.get(); }
  void mark_ended() { ended_ = true; }

  HRESULT STDMETHODCALLTYPE GetRange(ITfRange** range) override;
  HRESULT STDMETHODCALLTYPE EndComposition(TfEditCookie ec) override;
  TSF_HOST_NOTIMPL(ShiftStart(TfEditCookie, ITfRange*))
  TSF_HOST_NOTIMPL(ShiftEnd(TfEditCookie, ITfRange*))

 private:
  Context* context_;  // the context outlives its compositions' use
  ComPtr<Range> range_;
  ComPtr<ITfCompositionSink> sink_;
  bool ended_ = false;
};

// Where the view places text: character i spans [x + i*w, x + (i+1)*w) on one line.
struct ViewGeometry {
  int x = 100;
  int y = 200;
  int char_width = 16;
  int line_height = 22;
};

class ContextView final : public HostObject<ContextView, ITfContextView> {
 public:
  explicit ContextView(std::shared_ptr<Document> doc) : doc_(std::move(doc)) {}
  IUnknown* identity() { return static_cast<ITfContextView*>(this); }
  void* find_interface(REFIID riid);

  ViewGeometry geometry;
  HWND window = nullptr;
  bool fail_text_ext = false;
  // The rectangle the view reports for [start, end).
  RECT rect_of(LONG start, LONG end) const;

  HRESULT STDMETHODCALLTYPE GetTextExt(TfEditCookie ec, ITfRange* range, RECT* rect,
                                       WINBOOL* clipped) override;
  HRESULT STDMETHODCALLTYPE GetWnd(HWND* hwnd) override;
  TSF_HOST_NOTIMPL(GetRangeFromPoint(TfEditCookie, const POINT*, DWORD, ITfRange**))
  TSF_HOST_NOTIMPL(GetScreenExt(RECT*))

 private:
  std::shared_ptr<Document> doc_;
};

class Context final : public HostObject<Context, ITfContext, ITfContextComposition, ITfInsertAtSelection> {
 public:
  Context();
  IUnknown* identity() { return static_cast<ITfContext*>(this); }
  void* find_interface(REFIID riid);

  // ---- what tests look at and arrange ----
  std::shared_ptr<Document> doc;
  ComPtr<ContextView> view;
  bool has_view = true;
  bool refuse_sessions = false;      // RequestEditSession fails
  bool throw_in_sessions = false;    // RequestEditSession throws std::runtime_error
  // Like TSF, synchronous sessions are granted only while a key event is
  // being handled; elsewhere the request answers TF_E_SYNCHRONOUS.
  bool sync_only_in_key_events = true;
  int refused_sync_sessions = 0;     // synchronous requests answered TF_E_SYNCHRONOUS
  bool refuse_compositions = false;  // StartComposition fails
  int sessions = 0;                  // edit sessions run
  // The thread that made the context; a session requested on any other is
  // refused with RPC_E_WRONG_THREAD and counted.
  DWORD home_thread = GetCurrentThreadId();
  int foreign_thread_requests = 0;
  int write_sessions = 0;

  std::string text_utf8() const;
  void set_text(const std::u16string& text, LONG caret);  // caret -1: no selection
  LONG caret() const;                                     // selection end, -1 without one
  Composition* active_composition() const;
  std::string composition_text() const;  // "" without one
  // Runs the asynchronous sessions queued on this context, in order.
  void run_queued_sessions();
  // The application ends the open composition: TSF tells its sink, then ends it.
  void terminate_composition();
  void forget(Composition* c);

  // ITfContext
  HRESULT STDMETHODCALLTYPE RequestEditSession(TfClientId tid, ITfEditSession* session, DWORD flags,
                                               HRESULT* session_hr) override;
  HRESULT STDMETHODCALLTYPE InWriteSession(TfClientId tid, WINBOOL* in_write) override;
  HRESULT STDMETHODCALLTYPE GetSelection(TfEditCookie ec, ULONG index, ULONG count, TF_SELECTION* sel,
                                         ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE SetSelection(TfEditCookie ec, ULONG count, const TF_SELECTION* sel) override;
  HRESULT STDMETHODCALLTYPE GetStart(TfEditCookie ec, ITfRange** start) override;
  HRESULT STDMETHODCALLTYPE GetEnd(TfEditCookie ec, ITfRange** end) override;
  HRESULT STDMETHODCALLTYPE GetActiveView(ITfContextView** view) override;
  TSF_HOST_NOTIMPL(EnumViews(IEnumTfContextViews**))
  TSF_HOST_NOTIMPL(GetStatus(TF_STATUS*))
  TSF_HOST_NOTIMPL(GetProperty(REFGUID, ITfProperty**))
  TSF_HOST_NOTIMPL(GetAppProperty(REFGUID, ITfReadOnlyProperty**))
  TSF_HOST_NOTIMPL(TrackProperties(const GUID**, ULONG, const GUID**, ULONG, ITfReadOnlyProperty**))
  TSF_HOST_NOTIMPL(EnumProperties(IEnumTfProperties**))
  TSF_HOST_NOTIMPL(GetDocumentMgr(ITfDocumentMgr**))
  TSF_HOST_NOTIMPL(CreateRangeBackup(TfEditCookie, ITfRange*, ITfRangeBackup**))

  // ITfContextComposition
  HRESULT STDMETHODCALLTYPE StartComposition(TfEditCookie ec, ITfRange* range, ITfCompositionSink* sink,
                                             ITfComposition** composition) override;
  TSF_HOST_NOTIMPL(EnumCompositions(IEnumITfCompositionView**))
  TSF_HOST_NOTIMPL(FindComposition(TfEditCookie, ITfRange*, IEnumITfCompositionView**))
  TSF_HOST_NOTIMPL(TakeOwnership(TfEditCookie, ITfCompositionView*, ITfCompositionSink*, ITfComposition**))

  // ITfInsertAtSelection
  HRESULT STDMETHODCALLTYPE InsertTextAtSelection(TfEditCookie ec, DWORD flags, const WCHAR* text, LONG cch,
                                                  ITfRange** range) override;
  TSF_HOST_NOTIMPL(InsertEmbeddedAtSelection(TfEditCookie, DWORD, IDataObject*, ITfRange**))

 public:
  ~Context() override;

 private:
  // Runs fn with a fresh cookie, as TSF does inside a session.
  template <class Fn>
  HRESULT with_lock(bool write, Fn fn);

  std::vector<ComPtr<Composition>> compositions_;
  struct QueuedSession {
    ComPtr<ITfEditSession> session;
    bool write = false;
  };
  std::vector<QueuedSession> queued_;
};

// Whether the host is inside a key event (the driver sets it around the key
// sink's calls): only then does TSF grant synchronous edit sessions.
void set_handling_key_event(bool on);
bool handling_key_event();

// Runs the queued asynchronous sessions of every context, as TSF does once the
// application lets the document be locked again.
void run_async_sessions();

class DocumentMgr final : public HostObject<DocumentMgr, ITfDocumentMgr> {
 public:
  IUnknown* identity() { return static_cast<ITfDocumentMgr*>(this); }
  void* find_interface(REFIID riid);

  ComPtr<Context> top;  // empty: the context stack is empty

  HRESULT STDMETHODCALLTYPE GetTop(ITfContext** context) override;
  TSF_HOST_NOTIMPL(CreateContext(TfClientId, DWORD, IUnknown*, ITfContext**, TfEditCookie*))
  TSF_HOST_NOTIMPL(Push(ITfContext*))
  TSF_HOST_NOTIMPL(Pop(DWORD))
  TSF_HOST_NOTIMPL(GetBase(ITfContext**))
  TSF_HOST_NOTIMPL(EnumContexts(IEnumTfContexts**))
};

}  // namespace tsf_host
