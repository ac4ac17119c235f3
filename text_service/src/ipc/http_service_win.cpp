#include "ipc/http_service_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "common/com_error_win.h"
#include "common/text_format.h"
#include "common/thread_entry_win.h"
#include "ipc/http_exchange.h"
#include "open_api/bind_address.h"
#include "open_api/http_request.h"
#include "open_api/open_api_state.h"

namespace tarnel {
namespace {

std::atomic<bool> g_progress_to_stderr{false};
std::atomic<int> g_connections{0};

// The system's text and the code, which is all Wine has for some socket errors.
std::string wsa_error_text(int code) {
  const std::string text = system_error_text(static_cast<DWORD>(code));
  const std::string number = "os error " + std::to_string(code);
  return text.empty() ? number : text + " (" + number + ")";
}

void ensure_winsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// A socket closed when it goes out of scope.
class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  Socket(Socket&& o) noexcept : s_(o.release()) {}
  Socket& operator=(Socket&& o) noexcept {
    if (this != &o) {
      reset();
      s_ = o.release();
    }
    return *this;
  }
  ~Socket() { reset(); }
  SOCKET get() const { return s_; }
  SOCKET release() { return std::exchange(s_, INVALID_SOCKET); }
  void reset() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = INVALID_SOCKET;
  }

 private:
  SOCKET s_;
};

bool set_blocking(SOCKET s, bool blocking) {
  u_long mode = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &mode) == 0;
}

std::string address_text(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = {};
  std::uint16_t port = 0;
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
  inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
  port = ntohs(v4.sin_port);
  return std::string(host) + ":" + std::to_string(port);
}

// A non-blocking socket listening on the loopback address, or the message of
// the step that failed.
Result<Socket> open_listener(const std::string& bind, std::uint16_t port) {
  ensure_winsock();
  const auto addr = loopback_bind_address(bind, port);
  if (!addr.ok()) return Result<Socket>::failure(addr.error());
  sockaddr_storage sa{};
  int sa_len = 0;
  std::string shown;
  if (addr->ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(sa);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    v6.sin6_addr = in6addr_loopback;
    sa_len = sizeof v6;
    shown = "[::1]:" + std::to_string(port);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(sa);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, addr->v4.data(), 4);
    sa_len = sizeof v4;
    shown = address_text(sa);
  }
  Socket s(socket(sa.ss_family, SOCK_STREAM, IPPROTO_TCP));
  if (s.get() == INVALID_SOCKET || ::bind(s.get(), reinterpret_cast<sockaddr*>(&sa), sa_len) != 0 ||
      listen(s.get(), 128) != 0)
    return Result<Socket>::failure("bind " + shown + ": " + wsa_error_text(WSAGetLastError()));
  if (!set_blocking(s.get(), false))
    return Result<Socket>::failure("set_nonblocking: " + wsa_error_text(WSAGetLastError()));
  return Result<Socket>::success(std::move(s));
}

// Blocking reads and writes on an accepted socket, each with its own time-out.
HttpConnectionIo socket_io(SOCKET s) {
  return {[s](char* buf, std::size_t cap, std::uint32_t timeout_ms) -> Result<std::size_t> {
            const DWORD t = timeout_ms;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
            const int n = recv(s, buf, static_cast<int>(cap), 0);
            if (n >= 0) return Result<std::size_t>::success(static_cast<std::size_t>(n));
            const int e = WSAGetLastError();
            if (e == WSAESHUTDOWN) return Result<std::size_t>::success(0);
            return Result<std::size_t>::failure(wsa_error_text(e));
          },
          [s](std::string_view text) {
            while (!text.empty()) {
              const int chunk = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
              const int n = send(s, text.data(), chunk, 0);
              if (n == SOCKET_ERROR) return Status::failure(wsa_error_text(WSAGetLastError()));
              if (n == 0) return Status::failure("failed to write whole buffer");
              text.remove_prefix(static_cast<std::size_t>(n));
            }
            return Status::success();
          }};
}

// How long a closing connection keeps reading what the client still sends.
constexpr ULONGLONG kLingerMs = 1000;

// Ends the connection so the response is not lost to a reset: no more sends,
// then whatever the client still sends is read and dropped until it closes
// its side, for at most kLingerMs in all (a client trickling bytes cannot
// hold the connection's place longer).
void close_gracefully(Socket& s) {
  shutdown(s.get(), SD_SEND);
  const ULONGLONG deadline = GetTickCount64() + kLingerMs;
  char sink[16384];
  for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
    const DWORD t = static_cast<DWORD>(deadline - now);
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
    if (recv(s.get(), sink, sizeof sink, 0) <= 0) break;
  }
  s.reset();
}

// Runs the work on a system thread and returns the thread's handle; none when
// no thread could be made (the work is then dropped unrun). Not a detached
// std::thread: winpthreads gives the record of a thread detached after it has
// ended back for reuse while that thread may still be leaving, so under load
// the next thread's record was changed under it (a hung connection, then a
// crash). An exception leaving the work stops at the thread's entry, where it
// is logged under `name`. on_end runs after the work and everything it held
// are gone, whether the work returned or threw.
template <class Work>
HANDLE start_thread(Work work, std::string name, void (*on_end)() = nullptr) {
  struct Job {
    Work work;
    std::string name;
    void (*on_end)();
  };
  auto job = std::make_unique<Job>(Job{std::move(work), std::move(name), on_end});
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        std::unique_ptr<Job> job(static_cast<Job*>(p));
        void (*end)() = job->on_end;
        run_at_thread_entry(job->work, [&](const char* what) {
          write_stderr_line("[open_api] " + job->name + ": exception stopped at the thread's entry: " + what);
        });
        job.reset();
        if (end) end();
        return 0;
      },
      job.get(), 0, nullptr);
  if (thread) job.release();
  return thread;
}

// The connection's place, taken by the accept loop, is given back when its
// thread has finished with it.
void release_connection() { g_connections.fetch_sub(1); }

void serve_connection(Socket s, const std::string& peer, std::uint16_t port, const RpcHost& host) {
  const DWORD t = kSocketTimeoutMs;
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
  const Status st = serve_http_exchange(socket_io(s.get()), port, host);
  close_gracefully(s);
  if (!st.ok()) write_stderr_line("[open_api] " + peer + ": " + st.error());
}

// Waits up to 50 ms for a connection to come in: a stop is seen within that
// time, and a connection is taken as soon as it arrives. False when the wait
// itself failed (the error is then the thread's last socket error).
bool wait_for_connection(SOCKET listener) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait{0, 50 * 1000};
  return select(0, &ready, nullptr, nullptr, &wait) != SOCKET_ERROR;
}

void accept_failed(int error) {
  write_stderr_line("[open_api] accept: " + wsa_error_text(error));
  Sleep(200);
}

// One pass per accepted connection until stop or SHUTDOWN_REQUESTED. Pending
// connections are taken one after another; only when none is left does the
// loop wait for the next.
void accept_loop(SOCKET listener, std::uint16_t port, const RpcHost& host) {
  OpenApiState& state = open_api_state();
  while (!state.stop.load() && !SHUTDOWN_REQUESTED.load()) {
    sockaddr_storage peer{};
    int len = sizeof peer;
    Socket conn(accept(listener, reinterpret_cast<sockaddr*>(&peer), &len));
    if (conn.get() == INVALID_SOCKET) {
      const int e = WSAGetLastError();
      if (e != WSAEWOULDBLOCK) accept_failed(e);
      else if (!wait_for_connection(listener)) accept_failed(WSAGetLastError());
      continue;
    }
    // An accepted socket inherits non-blocking mode from the listener.
    set_blocking(conn.get(), true);
    const std::string who = address_text(peer);
    if (g_connections.load() >= kMaxConnections) {
      const DWORD t = 1000;
      setsockopt(conn.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&t), sizeof t);
      const std::string busy = format_http_response(busy_response());
      send(conn.get(), busy.data(), static_cast<int>(busy.size()), 0);
      shutdown(conn.get(), SD_SEND);
      write_stderr_line("[open_api] " + who + ": 503 more than " + std::to_string(kMaxConnections) +
                        " connections at once");
      continue;
    }
    g_connections.fetch_add(1);
    HANDLE thread = start_thread(
        [s = std::move(conn), who, port, &host]() mutable { serve_connection(std::move(s), who, port, host); }, who,
        release_connection);
    if (thread) {
      CloseHandle(thread);
    } else {
      g_connections.fetch_sub(1);
      write_stderr_line("[open_api] " + who + ": no thread for the connection");
    }
  }
}

// The running listener thread, joined when the service is stopped for good.
std::mutex g_listener_mutex;
HANDLE g_listener = nullptr;

// Waits until no connection is served, or until the deadline.
bool wait_for_connections(ULONGLONG deadline) {
  while (g_connections.load() > 0) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(5);
  }
  return true;
}

// Runs on any end of the listener thread, an exception included: a service
// still marked as listening could never be started again.
void listener_ended() {
  set_open_api_state(open_api_state(), false, std::nullopt);
  run_at_thread_entry([] { open_api_progress_line("[open_api] listener thread exit"); }, [](const char*) {});
}

}  // namespace

void send_open_api_progress_to_stderr() { g_progress_to_stderr.store(true); }

void open_api_progress_line(std::string_view text) {
  if (g_progress_to_stderr.load()) write_stderr_line(text);
  else write_stdout_line(text);
}

Status start_open_api_with_host(const std::string& bind, std::uint16_t port, const RpcHost& host) {
  OpenApiState& state = open_api_state();
  if (state.listening.load()) {
    const auto active = read_active_port(state);
    open_api_progress_line("[open_api] already listening on port " + std::to_string(active.value_or(port)));
    return Status::success();
  }
  state.stop.store(false);
  auto listener = open_listener(bind, port);
  if (!listener.ok()) return Status::failure(listener.error());
  set_open_api_state(state, true, port);
  open_api_progress_line("[open_api] listening on http://" + bind + ":" + std::to_string(port) + "/");
  open_api_progress_line("[open_api] endpoints: GET /health  GET /status  POST /rpc");
  HANDLE thread = start_thread(
      [s = std::move(listener.value()), port, &host]() mutable { accept_loop(s.get(), port, host); }, "listener thread",
      listener_ended);
  if (!thread) {
    set_open_api_state(state, false, std::nullopt);
    return Status::failure("no thread for the listener");
  }
  const std::lock_guard lock(g_listener_mutex);
  // A listener that has ended since (stopped earlier, never joined) is done with.
  if (g_listener) CloseHandle(g_listener);
  g_listener = thread;
  return Status::success();
}

bool stop_open_api(std::chrono::milliseconds bound) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(bound.count());
  open_api_state().stop.store(true);
  HANDLE listener = nullptr;
  {
    const std::lock_guard lock(g_listener_mutex);
    listener = std::exchange(g_listener, nullptr);
  }
  bool ended = true;
  if (listener) {
    const ULONGLONG now = GetTickCount64();
    ended = WaitForSingleObject(listener, static_cast<DWORD>(deadline > now ? deadline - now : 0)) == WAIT_OBJECT_0;
    CloseHandle(listener);
  }
  return wait_for_connections(deadline) && ended;
}

bool open_api_answers(std::uint16_t port, std::chrono::milliseconds wait) {
  ensure_winsock();
  Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s.get() == INVALID_SOCKET || !set_blocking(s.get(), false)) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s.get(), &writable);
  FD_SET(s.get(), &failed);
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
  timeval timeout{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
  return select(0, nullptr, &writable, &failed, &timeout) > 0 && FD_ISSET(s.get(), &writable) &&
         !FD_ISSET(s.get(), &failed);
}

int run_open_api_foreground(std::uint16_t port, const RpcHost& host) {
  OpenApiState& state = open_api_state();
  state.stop.store(false);
  auto listener = open_listener("127.0.0.1", port);
  if (!listener.ok()) {
    write_stderr_line("[open-api] fatal: " + listener.error());
    return 40;
  }
  set_open_api_state(state, true, port);
  write_stdout_line("[open_api] listening on http://127.0.0.1:" + std::to_string(port) + "/  (foreground)");
  write_stdout_line("[open_api] endpoints: GET /health  GET /status  POST /rpc");
  accept_loop(listener->get(), port, host);
  set_open_api_state(state, false, std::nullopt);
  listener->reset();
  wait_for_connections(GetTickCount64() + static_cast<ULONGLONG>(kServiceStopWait.count()));
  write_stdout_line("[open_api] stopped");
  return 0;
}

}  // namespace tarnel
