#pragma once

// The window's opener through GIO: a URL or a file goes to the system's default handler, and
// files are revealed through the file manager's D-Bus interface, else by opening their folders.
// Callers check the opener's scope first. GIO starts handlers with an argument vector, never
// through a shell.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::shell {

// A text when no handler could be started.
std::optional<std::string> open_uri(const std::string& uri);
std::optional<std::string> open_file(const std::string& path);

// Asks org.freedesktop.FileManager1 to show the files selected; when that fails, opens each of
// their folders. `done` runs once, on the main loop, with a text when neither worked.
void reveal_files(const std::vector<std::string>& paths,
                  std::function<void(std::optional<std::string>)> done);

}  // namespace veltrane::shell
