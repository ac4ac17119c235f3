#include "handwriting_panel/recognition_client_win.h"

#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>

#include "common/com_apartment_win.h"
#include "common/com_ptr_win.h"
#include "common/environment_win.h"
#include "common/own_module_win.h"
#include "base/elevation.h"
#include "common/utf8.h"
#include "common/win_handle_win.h"
#include "common/wide_win.h"
#include "handwriting_panel/ink_recognizer_decl_win.h"
#include "handwriting_panel/ochw_exchange.h"

namespace tarnel {

using namespace hw_panel;

namespace {

constexpr DWORD kPipeBufferBytes = 1 << 20;  // a request never waits for the child to read
constexpr DWORD kLeaveByItselfMs = 300;      // an ended child's time to go once its input is closed

// The running recogniser program and its pipes.
struct HwChild {
  WinHandle process;
  WinHandle thread;
  WinHandle input;   // write end of its standard input
  WinHandle output;  // read end of its standard output
  std::string pending;  // bytes read past the last line
  bool answered = false;
};

std::mutex& child_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::optional<HwChild>& child_slot() {
  static auto* c = new std::optional<HwChild>;
  return *c;
}

// Set while the child is being ended: a request waiting for its reply stops.
std::atomic<bool> g_abandon{false};
// Counts the ends of the child: a request queued before the last end is dropped.
std::atomic<std::uint64_t> g_session{0};

// Ends the child for good: it hung, broke the protocol or lost its pipes, and
// must not answer a later request with this one's result.
void end_child(std::optional<HwChild>& child) {
  if (child && child->process) TerminateProcess(child->process.get(), 1);
  child.reset();
}

// Ends a child that did nothing wrong: with its input closed it leaves by
// itself; one that does not within a moment is terminated.
void retire_child(std::optional<HwChild>& child) {
  if (!child) return;
  child->input.reset();
  if (child->process && WaitForSingleObject(child->process.get(), kLeaveByItselfMs) != WAIT_OBJECT_0)
    TerminateProcess(child->process.get(), 1);
  child.reset();
}

// The library's child does not outlive the library: when it is unloaded the
// child is ended. At the process's end a request thread may have been stopped
// holding the lock; the child then goes with its pipes.
struct ChildReaper {
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  ~ChildReaper() {
    if (!child_mutex().try_lock()) return;
    retire_child(child_slot());
    child_mutex().unlock();
  }
} g_reaper;

bool child_running(const HwChild& c) {
  DWORD code = 0;
  return GetExitCodeProcess(c.process.get(), &code) && code == STILL_ACTIVE;
}

// tarnel_hw.exe beside this library (never beside the host program, nor in a
// folder any user could create).
std::optional<std::wstring> program_file() {
  const std::string folder = own_module_folder();
  if (folder.empty()) return std::nullopt;
  std::wstring program = to_wide(folder) + L"\\tarnel_hw.exe";
  if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return program;
}

// A process attribute list naming the only handles a child inherits (the
// null ones left out); false when it could not be made.
class InheritOnly {
 public:
  explicit InheritOnly(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles)
      if (h) handles_.push_back(h);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      reset();
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;
  ~InheritOnly() { reset(); }
  explicit operator bool() const { return list_ != nullptr; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  void reset() {
    if (list_) DeleteProcThreadAttributeList(std::exchange(list_, nullptr));
  }
  std::vector<HANDLE> handles_;  // the list points into this
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The variables that choose the recogniser's files: set by the user, and
// followed only by a host that runs with the user's own rights.
constexpr const wchar_t* kFileChoosingVariables[] = {L"TARNEL_HW_DIR", L"TARNEL_HW_DUMP"};

bool names_variable(const wchar_t* entry, const wchar_t* name) {
  const size_t n = wcslen(name);
  return _wcsnicmp(entry, name, n) == 0 && entry[n] == L'=';
}

// This process's environment without the file-choosing variables, as a block
// for CreateProcessW (entries ending in a null, the block in a second one).
std::wstring environment_without_file_choices() {
  std::wstring block;
  wchar_t* all = GetEnvironmentStringsW();
  if (!all) return std::wstring(2, L'\0');
  for (const wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
    bool dropped = false;
    for (const wchar_t* name : kFileChoosingVariables) dropped = dropped || names_variable(entry, name);
    if (!dropped) block.append(entry, wcslen(entry) + 1);
  }
  FreeEnvironmentStringsW(all);
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

std::optional<HwChild> start_child(const std::wstring& program_path) {
  const std::wstring* program = &program_path;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  if (!CreatePipe(&in_read, &in_write, &inherit, kPipeBufferBytes)) return std::nullopt;
  WinHandle child_in(in_read), our_in(in_write);
  if (!CreatePipe(&out_read, &out_write, &inherit, kPipeBufferBytes)) return std::nullopt;
  WinHandle our_out(out_read), child_out(out_write);
  WinHandle null_err(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  // Our ends are never inherited, not by any other child of the host either.
  SetHandleInformation(our_in.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(our_out.get(), HANDLE_FLAG_INHERIT, 0);

  // The child inherits its three standard handles and nothing else of the
  // host: a pipe to another child or an open file of the host left in it would
  // stay open for as long as the child runs.
  InheritOnly only{child_in.get(), child_out.get(), null_err.get()};
  if (!only) return std::nullopt;
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof(si);
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = child_in.get();
  si.StartupInfo.hStdOutput = child_out.get();
  si.StartupInfo.hStdError = null_err.get();
  si.lpAttributeList = only.list();
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + *program + L"\"";
  const std::wstring folder = program->substr(0, program->find_last_of(L"\\/"));
  std::wstring environment;
  if (process_is_elevated()) environment = environment_without_file_choices();
  // No console at all: the child talks through its pipes only, and a console
  // made for it (CREATE_NO_WINDOW) is a host process of its own that can
  // outlive the child.
  if (!CreateProcessW(program->c_str(), command.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : environment.data(), folder.c_str(), &si.StartupInfo, &pi))
    return std::nullopt;
  HwChild c;
  c.process = WinHandle(pi.hProcess);
  c.thread = WinHandle(pi.hThread);
  c.input = std::move(our_in);
  c.output = std::move(our_out);
  return c;
}

bool write_all(HANDLE h, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n, nullptr) || n == 0)
      return false;
    done += n;
  }
  return true;
}

// One reply line (without "\n"), waiting at most `timeout_ms`; nothing on a
// time-out or a read failure. The end of the stream gives what was read.
std::optional<std::string> read_reply_line(HwChild& c, ULONGLONG timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  char buf[8192];
  for (;;) {
    if (const size_t nl = c.pending.find('\n'); nl != std::string::npos) {
      std::string line = c.pending.substr(0, nl);
      c.pending.erase(0, nl + 1);
      return line;
    }
    DWORD avail = 0;
    if (!PeekNamedPipe(c.output.get(), nullptr, 0, nullptr, &avail, nullptr)) {
      // The child closed its output: what is left is the last line.
      return std::exchange(c.pending, {});
    }
    if (avail > 0) {
      DWORD got = 0;
      if (!ReadFile(c.output.get(), buf, std::min<DWORD>(avail, sizeof buf), &got, nullptr)) return std::nullopt;
      c.pending.append(buf, got);
      continue;
    }
    if (GetTickCount64() >= deadline || g_abandon.load()) return std::nullopt;
    // Wakes at once when the child ends; otherwise polls the pipe again.
    WaitForSingleObject(c.process.get(), 2);
  }
}

}  // namespace

std::uint64_t recogniser_session() { return g_session.load(); }

ChildReply exchange_with_child(const std::wstring& program, const std::string& request_line,
                               const ChildTimeouts& timeouts, std::optional<std::uint64_t> session) {
  // Checked under the lock that end_recogniser_child takes to change it.
  const auto current = [&] { return !session || *session == g_session.load(); };
  {
    std::lock_guard<std::mutex> g(child_mutex());
    if (!current()) return {};
    auto& child = child_slot();
    if (child && !child_running(*child)) child.reset();
    if (!child) {
      child = start_child(program);
      if (!child) return {{}, true};
    }
  }
  std::lock_guard<std::mutex> g(child_mutex());
  auto& child = child_slot();
  if (!child || !current()) return {};
  if (!write_all(child->input.get(), request_line + "\n")) {
    end_child(child);
    return {};
  }
  const auto line = read_reply_line(*child, child->answered ? timeouts.reply_ms : timeouts.first_reply_ms);
  if (!line || line->empty() || !is_valid_utf8(*line)) {
    end_child(child);
    return {};
  }
  child->answered = true;
  return {ochw_candidates(*line), ochw_reply_says_unavailable(*line)};
}

DWORD recogniser_child_id() {
  std::lock_guard<std::mutex> g(child_mutex());
  const auto& child = child_slot();
  return child ? GetProcessId(child->process.get()) : 0;
}

void end_recogniser_child() {
  g_abandon = true;  // a request reading its reply lets go of the lock
  {
    std::lock_guard<std::mutex> g(child_mutex());
    retire_child(child_slot());
    g_session.fetch_add(1);
  }
  g_abandon = false;
}

std::optional<std::vector<std::string>> recognize_with_ochw(const std::vector<Stroke>& strokes,
                                                            std::optional<std::uint64_t> session) {
  const auto program = program_file();
  if (!program) return std::nullopt;
  ChildReply reply = exchange_with_child(*program, ochw_request(strokes), ChildTimeouts{}, session);
  if (reply.unavailable) return std::nullopt;
  return std::move(reply.candidates);
}

namespace {

ComPtr<ink::IInkRecognizerContext> make_ink_context(DWORD class_context) {
  ComPtr<ink::IInkRecognizerContext> context;
  if (FAILED(CoCreateInstance(ink::kClsidInkRecognizerContext, nullptr, class_context, ink::kIidInkRecognizerContext,
                              context.put_void())))
    return {};
  return context;
}

bool is_chinese(LONG language) { return PRIMARYLANGID(static_cast<LANGID>(language)) == LANG_CHINESE; }

// Whether the context's recogniser lists a Chinese language, read through
// its dispatch interface by name.
bool context_reads_chinese(ink::IInkRecognizerContext* context) {
  ComPtr<IUnknown> recognizer;
  if (FAILED(context->get_Recognizer(recognizer.put())) || !recognizer) return false;
  ComPtr<IDispatch> dispatch;
  if (FAILED(recognizer->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch) return false;
  wchar_t name[] = L"Languages";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  DISPPARAMS none{};
  VARIANT languages;
  VariantInit(&languages);
  if (FAILED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &languages, nullptr,
                              nullptr)))
    return false;
  bool chinese = false;
  const VARTYPE element = languages.vt & VT_TYPEMASK;
  if ((languages.vt & VT_ARRAY) && languages.parray && SafeArrayGetDim(languages.parray) == 1) {
    LONG low = 0, high = -1;
    SafeArrayGetLBound(languages.parray, 1, &low);
    SafeArrayGetUBound(languages.parray, 1, &high);
    for (LONG i = low; i <= high && !chinese; ++i) {
      VARIANT item;
      VariantInit(&item);
      if (element == VT_VARIANT) {
        SafeArrayGetElement(languages.parray, &i, &item);
      } else {
        LONG value = 0;
        if (element == VT_I2 || element == VT_UI2) {
          SHORT v = 0;
          if (SUCCEEDED(SafeArrayGetElement(languages.parray, &i, &v))) value = static_cast<USHORT>(v);
        } else if (element == VT_I4 || element == VT_UI4) {
          SafeArrayGetElement(languages.parray, &i, &value);
        }
        item.vt = VT_I4;
        item.lVal = value;
      }
      if (SUCCEEDED(VariantChangeType(&item, &item, 0, VT_I4))) chinese = is_chinese(item.lVal);
      VariantClear(&item);
    }
  }
  VariantClear(&languages);
  return chinese;
}

// Asked once per process: the answer does not change while it runs, and
// asking the system for classes it does not have can take seconds.
bool system_ink_reads_chinese() {
  static std::once_flag once;
  static bool reads = false;
  std::call_once(once, [] {
    // In-process only: the ink objects are, and asking for a local server of
    // a class the system lacks starts COM's server lookup, which can take
    // seconds and leaves helper processes running.
    const ComApartment com;
    auto context = make_ink_context(CLSCTX_INPROC_SERVER);
    reads = context && context_reads_chinese(context.get());
  });
  return reads;
}

}  // namespace

std::optional<std::vector<std::string>> recognize_with_ink(const std::vector<Stroke>& strokes) {
  if (!system_ink_reads_chinese()) return std::nullopt;
  const ComApartment com;
  std::vector<std::string> none;
  ComPtr<IInkDisp> ink;
  if (FAILED(CoCreateInstance(ink::kClsidInkDisp, nullptr, ink::kInkClassContext, ink::kIidInkDisp, ink.put_void())) ||
      !ink)
    return none;
  ComPtr<IInkStrokes> collection;
  if (FAILED(ink->get_Strokes(collection.put())) || !collection) return none;
  for (const Stroke& s : strokes) {
    if (s.empty()) continue;
    std::vector<LONG> packets;
    for (const Point& p : s) packets.insert(packets.end(), {round_to_int(p.x), round_to_int(p.y)});
    if (s.size() == 1) packets.insert(packets.end(), {packets[0], packets[1]});
    // A VT_I4 vector built by hand (the shell helper aborts under some runtimes).
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(packets.size()));
    if (!array) continue;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      SafeArrayDestroy(array);
      continue;
    }
    std::copy(packets.begin(), packets.end(), static_cast<LONG*>(data));
    SafeArrayUnaccessData(array);
    VARIANT packet_data;
    VariantInit(&packet_data);
    packet_data.vt = VT_ARRAY | VT_I4;
    packet_data.parray = array;
    VARIANT description;
    VariantInit(&description);
    ComPtr<IInkStrokeDisp> stroke;
    if (SUCCEEDED(ink->CreateStroke(packet_data, description, stroke.put())) && stroke) collection->Add(stroke.get());
    VariantClear(&packet_data);
    VariantClear(&description);
  }
  auto context = make_ink_context(ink::kInkClassContext);
  if (!context || FAILED(context->putref_Strokes(collection.get()))) return none;
  ink::RecognitionStatus status = 0;
  ComPtr<IInkRecognitionResult> result;
  if (FAILED(context->Recognize(&status, result.put())) || !result) return none;

  BSTR top = nullptr;
  if (FAILED(result->get_TopString(&top))) top = nullptr;
  const std::wstring top_text = top ? std::wstring(top, SysStringLen(top)) : std::wstring();
  SysFreeString(top);
  // Characters, not UTF-16 units: a surrogate pair counts once.
  LONG chars = 0;
  for (size_t i = 0; i < top_text.size(); ++i)
    if (!(i > 0 && IS_LOW_SURROGATE(top_text[i]) && IS_HIGH_SURROGATE(top_text[i - 1]))) ++chars;
  if (chars == 0) return none;
  ComPtr<IInkRecognitionAlternates> alternates;
  if (FAILED(result->AlternatesFromSelection(0, chars, static_cast<LONG>(kMaxCandidates), alternates.put())) ||
      !alternates)
    return none;
  LONG count = 0;
  if (FAILED(alternates->get_Count(&count))) return none;
  std::vector<std::string> out;
  for (LONG i = 0; i < std::min<LONG>(count, static_cast<LONG>(kMaxCandidates)); ++i) {
    ComPtr<IInkRecognitionAlternate> alt;
    if (FAILED(alternates->Item(i, alt.put())) || !alt) continue;
    BSTR text = nullptr;
    if (FAILED(alt->get_String(&text))) continue;
    const std::wstring w = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    if (!w.empty()) out.push_back(from_wide(w));
  }
  return out;
}

Recognition recognize_strokes(const std::vector<Stroke>& strokes, std::optional<std::uint64_t> session) {
  if (strokes.empty()) return {};
  // The system's recognition where it reads Chinese, else the shipped one;
  // TARNEL_HW_ENGINE=ochw asks the shipped one only.
  std::optional<std::vector<std::string>> result;
  if (!selects_ochw(environment_utf8("TARNEL_HW_ENGINE"))) result = recognize_with_ink(strokes);
  if (!result) result = recognize_with_ochw(strokes, session);
  if (!result) return {{}, true};
  if (result->size() > kMaxCandidates) result->resize(kMaxCandidates);
  return {std::move(*result), false};
}

}  // namespace tarnel
