// The typing engine of the process behind the keystroke road's interface.
#pragma once

#include <cstdint>

#include "keystroke/typing_engine.h"

namespace tarnel {

keys::TypingEngine& bound_typing_engine();

// ScriptMode of the typing engine; 0 while it is not loaded, when the library
// cannot be bound or lacks the entry. Asking starts the engine loader.
std::int32_t engine_script_mode();

}  // namespace tarnel
