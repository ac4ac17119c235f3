// Counts what still runs code of the text-service library: live COM objects
// (weak references included), server locks and the engine loader thread. While
// any remain, DllCanUnloadNow answers S_FALSE. The windows that stay open after
// Deactivate (handwriting panel, About, user dictionary) hold one each while
// they exist, and so does the candidate window; the other popups are closed
// by Deactivate and by focus loss.
#pragma once

namespace tarnel {

void module_add_ref();
void module_release();
bool module_can_unload();
long module_ref_count();

// Holds one module reference for its lifetime.
class ModuleRef {
 public:
  ModuleRef() { module_add_ref(); }
  ModuleRef(const ModuleRef&) { module_add_ref(); }
  ModuleRef& operator=(const ModuleRef&) = default;
  ~ModuleRef() { module_release(); }
};

}  // namespace tarnel
