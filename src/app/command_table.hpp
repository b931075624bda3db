#pragma once

#include "app/dispatcher.hpp"

namespace veltrane::app {

// Registers every command whose body is built. The two test commands exist only with the
// shell's test hooks on.
void register_commands(Dispatcher& dispatcher, bool test_hooks);

}  // namespace veltrane::app
