// The HTTP service's connection threads under Wine, over real sockets: what a
// request's work throws stays in its thread, and the service goes on.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "import_patch_win.h"
#include "ipc/http_service_win.h"
#include "ipc/rpc_handler.h"
#include "open_api/open_api_state.h"

namespace tarnel {
namespace {

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

std::uint16_t free_port() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = loopback(0);
  int len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

// Sends the request and returns every byte received until the service closes.
std::string exchange(std::uint16_t port, const std::string& request) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD timeout = 15000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  sockaddr_in a = loopback(port);
  std::string received;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size())) {
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) received.append(buf, static_cast<std::size_t>(n));
  } else {
    received = "no exchange: " + std::to_string(WSAGetLastError());
  }
  closesocket(s);
  return received;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(HttpConnectionThreads, AnExceptionInOneLeavesTheServiceAnsweringAndItsPlaceFree) {
  const Winsock winsock;
  RpcHost host;
  host.pid = 4242;
  host.open_api.state = &open_api_state();
  // GET /status reads the settings first: here that throws.
  host.open_api.load = []() -> OpenApiConfig { throw std::runtime_error("settings unreadable"); };
  const std::uint16_t port = free_port();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start_open_api_with_host("127.0.0.1", port, host).ok());
  // More throwing requests than the service serves at once: each place taken is given back.
  for (int i = 0; i <= kMaxConnections; ++i)
    EXPECT_EQ(exchange(port, "GET /status HTTP/1.1\r\n\r\n"), "") << "request " << i;
  const std::string health = exchange(port, "GET /health HTTP/1.1\r\n\r\n");
  EXPECT_EQ(health.rfind("HTTP/1.1 200\r\n", 0), 0u) << health;
  EXPECT_NE(health.find("\"pid\":4242"), std::string::npos) << health;
  EXPECT_TRUE(stop_open_api());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(log, ": exception stopped at the thread's entry: settings unreadable\n"),
            static_cast<std::size_t>(kMaxConnections) + 1)
      << log;
  EXPECT_EQ(log.rfind("[open_api] 127.0.0.1:", 0), 0u) << log;
}

// The listener's first accept throws, as an allocation can under memory pressure.
std::atomic<bool> g_accept_throws{false};
SOCKET WSAAPI throwing_accept(SOCKET s, sockaddr* addr, int* len) {
  if (g_accept_throws.exchange(false)) throw std::runtime_error("no memory for the connection");
  // The system's own entry: this program's import of it leads back here.
  using Accept = SOCKET(WSAAPI*)(SOCKET, sockaddr*, int*);
  static const auto system_accept =
      reinterpret_cast<Accept>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ws2_32.dll"), "accept")));
  return system_accept(s, addr, len);
}

// However the listener thread ends, the service is no longer marked as
// listening: it can be started again, and then answers.
TEST(HttpConnectionThreads, AListenerEndedByAnExceptionCanStartAgain) {
  const Winsock winsock;
  RpcHost host;
  host.pid = 4343;
  host.open_api.state = &open_api_state();
  testing::patch_import(GetModuleHandleW(nullptr), "ws2_32.dll", "accept", reinterpret_cast<void*>(&throwing_accept));
  const std::uint16_t port = free_port();
  ::testing::internal::CaptureStderr();
  g_accept_throws = true;
  ASSERT_TRUE(start_open_api_with_host("127.0.0.1", port, host).ok());
  for (int waited = 0; waited < 10000 && open_api_state().listening.load(); waited += 20) Sleep(20);
  EXPECT_FALSE(open_api_state().listening.load()) << "still marked as listening after its thread ended";
  EXPECT_TRUE(stop_open_api());
  ASSERT_TRUE(start_open_api_with_host("127.0.0.1", port, host).ok());
  const std::string health = exchange(port, "GET /health HTTP/1.1\r\n\r\n");
  EXPECT_NE(health.find("\"pid\":4343"), std::string::npos) << health;
  EXPECT_TRUE(stop_open_api());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[open_api] listener thread: exception stopped at the thread's entry: no memory for the connection"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace tarnel
