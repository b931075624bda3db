#pragma once

// What the application hands the shell: its name, its one window, the page's security policy and
// the page files. The shell keeps no product settings of its own beyond these defaults.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell/assets.hpp"

namespace veltrane::shell {

// 8-bit RGBA rows, top to bottom: width * height * 4 bytes.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct WindowSettings {
  std::string label = "main";
  std::string title;
  int width = 1024;
  int height = 768;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centered = true;
  bool decorations = true;
  bool resizable = true;
  // The web view's preferred language, such as "en-CA"; empty keeps the system's.
  std::string language;
  WindowIcon icon;  // none when empty
};

struct ShellConfig {
  std::string product_name;
  // A reverse-domain identifier; names the window's persistent website data.
  std::string application_id;
  WindowSettings window;
  // The page's policy without "script-src": the shell adds the script sources it needs.
  std::string content_security_policy;
  AssetTable assets;
  std::string start_page = "/index.html";
};

// The policy every HTML answer carries: the application's directives and the shell's script
// sources. The bootstrap is a same-origin file, so no inline-script hash is needed.
std::string page_policy(const ShellConfig& config);

}  // namespace veltrane::shell
