#include "ipc/ipc_stdio_win.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/com_error_win.h"
#include "common/text_format.h"
#include "ipc/http_service_win.h"
#include "ipc/ipc_stdio.h"
#include "ipc/rpc_host_win.h"

namespace tarnel {
namespace {

// Standard input and output as raw handles (no text-mode translation).
LineChannel stdio_channel() {
  return {[](char* buf, std::size_t cap) -> Result<std::size_t> {
            HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
            if (in == nullptr || in == INVALID_HANDLE_VALUE) return Result<std::size_t>::success(0);
            DWORD n = 0;
            if (ReadFile(in, buf, static_cast<DWORD>(cap), &n, nullptr)) return Result<std::size_t>::success(n);
            const DWORD e = GetLastError();
            // The writer closed its end: end of input.
            if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return Result<std::size_t>::success(0);
            return Result<std::size_t>::failure(system_error_text(e));
          },
          [](std::string_view text) {
            // Through the C stream, whose lock the other writers of standard output take too.
            // The text may sit in the stream's buffer until the flush: a
            // failed flush is a failed write (the reader has gone).
            const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
            if (!ok) return Status::failure(std::strerror(errno));
            return Status::success();
          }};
}

}  // namespace

int serve_ipc_stdio() {
  // Standard output carries only replies: the HTTP service's lines go to standard error.
  send_open_api_progress_to_stderr();
  write_stderr_line("[ipc] server started, pid=" + std::to_string(GetCurrentProcessId()));
  const RpcHost& host = stdio_rpc_host();
  const Status s = serve_request_lines(stdio_channel(), [&](std::string_view line) { return handle_ipc_request(line, host); });
  if (!s.ok()) {
    write_stderr_line("[ipc] fatal: " + s.error());
    return 30;
  }
  write_stderr_line("[ipc] server stopped (stdin EOF)");
  return 0;
}

int run_ipc_test() {
  const RpcHost& host = stdio_rpc_host();
  for (const std::string& request : ipc_test_requests()) {
    write_stdout_line("[ipc-test] request : " + request);
    write_stdout_line("[ipc-test] response: " + handle_ipc_request(request, host));
  }
  write_stdout_line("[ipc-test] all done");
  return 0;
}

}  // namespace tarnel
