#pragma once

// The application context handed to the shell: the program's identity, its one window, the
// page's security policy and the page files. Everything here is fixed when the program is built.

#include <string>
#include <string_view>

#include "platform/shell/assets.hpp"
#include "platform/shell/config.hpp"
#include "version.hpp"

namespace veltrane::app {

inline constexpr std::string_view kProductName = "Veltrane";
inline constexpr std::string_view kDescription = "A hydrometric data workstation for Canada";
inline constexpr std::string_view kAuthors = "Pelmark Software Solution";

struct ApplicationContext {
  std::string name;
  std::string version;
  std::string identifier;  // names the application-data folder
  std::string description;
  std::string authors;
  shell::ShellConfig shell;  // the window, the policy and the page files
};

// The page's content security policy: default-src, connect-src, img-src, font-src, style-src,
// worker-src and child-src, in that order. The shell adds script-src when it serves a page.
std::string content_security_policy();

// The context around the page files built into the program.
ApplicationContext create_app_context(shell::AssetTable assets);

}  // namespace veltrane::app
