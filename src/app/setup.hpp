#pragma once

// Building the one managed state when the shell's loop is ready. No network is touched.

#include <filesystem>
#include <string>

#include "core/app_state.hpp"
#include "core/blocking.hpp"
#include "core/disk_space.hpp"
#include "platform/expected.hpp"
#include "platform/http/client.hpp"

namespace veltrane::app {

// The reverse-domain identifier that names the application-data folder.
inline constexpr std::string_view kApplicationIdentifier = "ca.veltrane.app";

struct SetupOptions {
  ServiceSettings services;
  http::Settings http;
  // Where the blocking steps run, the start's check of the HYDAT archive among them, and how
  // much room a disk has; tests hand in their own.
  BlockingRunner run_blocking = run_on_own_thread;
  FreeSpaceReader free_space = system_free_space;
};

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier.
Expected<std::filesystem::path, std::string> application_data_dir();

// Opens the cache (creating folder and schema), builds the shared HTTP client and the empty
// cancelled-job set. The error is the message that aborts start-up. When the new cache lacks the
// HYDAT status (a damaged cache set aside, a temporary cache), the archive is checked and its
// status made again beside the window, through `run_blocking`, behind the state's gate
// `hydat_checked`; the start does not wait for it.
Expected<AppState, std::string> setup_app_state(const SetupOptions& options);

}  // namespace veltrane::app
