#pragma once

// Building the one managed state when the shell's loop is ready. No network is touched.

#include <filesystem>
#include <string>

#include "core/app_state.hpp"
#include "platform/expected.hpp"
#include "platform/http/client.hpp"

namespace veltrane::app {

// The reverse-domain identifier that names the application-data folder.
inline constexpr std::string_view kApplicationIdentifier = "ca.veltrane.app";

struct SetupOptions {
  ServiceSettings services;
  http::Settings http;
};

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier.
Expected<std::filesystem::path, std::string> application_data_dir();

// Opens the cache (creating folder and schema), builds the shared HTTP client and the empty
// cancelled-job set. The error is the message that aborts start-up.
Expected<AppState, std::string> setup_app_state(const SetupOptions& options);

}  // namespace veltrane::app
