/*
 * Keeps one process-wide atomic count that every ModuleRef and live object raises and lowers; the
 * module may unload only while it reads zero.
 */
#include "common/module_refs.h"

#include <atomic>

namespace tarnel {
namespace {
std::atomic<long> g_refs{0};
}

void module_add_ref() { g_refs.fetch_add(1, std::memory_order_relaxed); }
void module_release() { g_refs.fetch_sub(1, std::memory_order_acq_rel); }
bool module_can_unload() { return g_refs.load(std::memory_order_acquire) == 0; }
long module_ref_count() { return g_refs.load(std::memory_order_acquire); }

}  // namespace tarnel
