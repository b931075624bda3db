#pragma once

#include "app/options.hpp"

namespace veltrane::app {

// Builds the application context, runs the shell until it stops, and returns the exit status.
// Start-up failures end the process with status 101 or the shell's own failure status.
int run(const RunOptions& options);

}  // namespace veltrane::app
