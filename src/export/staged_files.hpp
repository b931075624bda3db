#pragma once

// The file steps every export shares: twins created anew beside their targets, and the data twin
// and the sidecar twin moved into place one right after the other.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/app_error.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

AppError io_error(std::string_view action, const std::filesystem::path& path,
                  const std::error_code& ec);

// A twin left by an earlier export of ours that ended without cleaning up is a regular file of
// our own; it is removed so that the twin can be created anew. Anything else stays, and creating
// the twin then fails. Gives the errno that creating the twin would meet, or 0.
int clear_stale_twin(const std::filesystem::path& twin);

void remove_quietly(const std::filesystem::path& path);

// Writes `bytes` to a new file at `path`, never through a link; a failure leaves no file.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the sidecar in its pretty form to its twin, then moves the data twin onto the target
// and the sidecar twin onto the sidecar. `published` turns true once the data is in place.
Status publish_staged(const std::filesystem::path& data_twin, const std::filesystem::path& target,
                      const std::filesystem::path& sidecar_twin,
                      const std::filesystem::path& sidecar, const json::Value& content,
                      bool& published);

}  // namespace veltrane::exports
