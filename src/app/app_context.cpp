/*
 * Builds the fixed values the shell starts from: the program's identity, its one window and the
 * page's content security policy. create_app_context fills a single context and asks
 * content_security_policy for the policy text, which directive and with_services put together from
 * source lists. Service origins come from a default-constructed ServiceSettings and the map
 * service table, not from an AppState, so addresses set on a state do not reach the policy.
 */
#include "app/app_context.hpp"

#include <initializer_list>
#include <vector>

#include "app/setup.hpp"
#include "core/settings.hpp"
#include "platform/http/url.hpp"
#include "window_icon.hpp"

namespace veltrane::app {

namespace {

// Puts one space before each source, so "worker-src" with 'self' and blob: becomes "worker-src
// 'self' blob:".
std::string directive(std::string_view name, const std::vector<std::string>& sources) {
  std::string text(name);
  for (const std::string& source : sources)
    text += " " + source;
  return text;
}

// The sources of the map services (core/settings.hpp) that carry `wanted`.
std::vector<std::string> with_services(std::initializer_list<std::string> first,
                                       bool MapService::*wanted = nullptr) {
  std::vector<std::string> sources(first);
  for (const MapService& service : kPageMapServices) {
    // A null `wanted` takes in each map service; otherwise only those whose flag is true are
    // added, after the sources given first.
    if (wanted == nullptr || service.*wanted) sources.emplace_back(service.origin);
  }
  return sources;
}

}  // namespace

std::string content_security_policy() {
  // The web view's own IPC and asset origins on other platforms have no counterpart here.
  const ServiceSettings services;
  // connect-src passes no flag and so admits the origin of each map service, while images and
  // fonts admit only the services marked for them.
  const std::string directives[] = {
      directive("default-src", {"'self'"}),
      directive("connect-src", with_services({"'self'", http::origin_of(services.geomet_url),
                                              http::origin_of(services.hydat_url)})),
      directive("img-src", with_services({"'self'", "data:", "blob:"}, &MapService::images)),
      directive("font-src", with_services({"'self'", "data:"}, &MapService::fonts)),
      directive("style-src", {"'self'", "'unsafe-inline'"}),
      directive("worker-src", {"'self'", "blob:"}),
      directive("child-src", {"'self'", "blob:"}),
  };
  std::string policy;
  for (const std::string& text : directives) {
    // The separator goes only between directives, so the policy neither starts nor ends with one.
    if (!policy.empty()) policy += "; ";
    policy += text;
  }
  return policy;
}

ApplicationContext create_app_context(shell::AssetTable assets) {
  ApplicationContext context;
  context.name = kProductName;
  context.version = kVersion;
  context.identifier = kApplicationIdentifier;
  context.description = kDescription;
  context.authors = kAuthors;

  shell::ShellConfig& shell = context.shell;
  shell.product_name = kProductName;
  shell.application_id = kApplicationIdentifier;
  shell.window.label = "main";
  shell.window.title = kProductName;
  shell.window.width = 1480;
  shell.window.height = 900;
  shell.window.min_width = 1100;
  shell.window.min_height = 700;
  shell.window.centered = true;
  // The page draws its own title bar, with its drag region and window buttons.
  shell.window.decorations = false;
  shell.window.resizable = true;
  // The chart library draws nothing under a "C" locale.
  shell.window.language = "en-CA";
  shell.window.icon = embedded::window_icon();
  shell.content_security_policy = content_security_policy();
  shell.assets = assets;
  shell.start_page = "/index.html";
  return context;
}

}  // namespace veltrane::app
