// --ipc and --ipc-test.
#pragma once

namespace tarnel {

// Answers JSON-RPC lines on standard input until its end; the exit code (0 at
// end of input, 30 when reading or writing fails).
int serve_ipc_stdio();

// The three fixed requests with their replies; exit code 0.
int run_ipc_test();

}  // namespace tarnel
