// The stores of held words alive in the process: the end of the process asks
// their workers once more and waits a bounded time, and a fork leaves the
// child copies that wait for no thread it has not got.
#pragma once

#include "db/learning_worker.h"

namespace tarnel {

// The stores whose held words the end of the process stores once more.
void add_live_store(HeldStore* h);
void remove_live_store(HeldStore* h);

}  // namespace tarnel
