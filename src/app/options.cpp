/*
 * Turns the command line into a RunOptions and builds the help text. The arguments are read once
 * from left to right, starting from the struct's defaults, so a repeated option keeps its last
 * value. Port numbers and service addresses pass through their own parsers before they are stored,
 * and errors come back as text for the caller to show. Asking for help or the version only sets a
 * flag here; acting on it is left to the caller.
 */
#include "app/options.hpp"

#include <charconv>

#include "platform/http/client.hpp"

namespace veltrane::app {
namespace {

Expected<std::uint16_t, std::string> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Three checks, since from_chars stops quietly at the first character it cannot use: "" sets ec,
  // "80x" leaves end before the x, and 70000 fits an unsigned but not a port. 0 passes and asks
  // for a free port.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
    return unexpected("--port needs a number from 0 to 65535, got \"" + std::string(text) + "\"");
  }
  return static_cast<std::uint16_t>(value);
}

Expected<std::string, std::string> parse_service_url(std::string_view option,
                                                     std::string_view text) {
  std::string url(text);
  while (!url.empty() && url.back() == '/')
    url.pop_back();
  if (auto refusal = http::url_refusal(url)) {
    return unexpected(std::string(option) + ": " + *refusal + " (\"" + std::string(text) + "\")");
  }
  return url;
}

}  // namespace

Expected<RunOptions, std::string> parse_options(std::span<const std::string_view> args) {
  RunOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Steps i past the value so that the loop does not read it as an option. Whatever follows is
    // taken, even another option: "--port --headless" fails in parse_port with "--headless" as the
    // number.
    auto value = [&]() -> Expected<std::string_view, std::string> {
      if (i + 1 >= args.size()) return unexpected(std::string(arg) + " needs a value");
      return args[++i];
    };
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--test-hooks") {
      options.test_hooks = true;
    } else if (arg == "--version") {
      options.show_version = true;
    } else if (arg == "--help" || arg == "-h") {
      options.show_help = true;
    } else if (arg == "--port") {
      VELTRANE_ASSIGN(auto text, value());
      VELTRANE_ASSIGN(options.port, parse_port(text));
    } else if (arg == "--geomet-url" || arg == "--hydat-url" || arg == "--wateroffice-url") {
      VELTRANE_ASSIGN(auto text, value());
      VELTRANE_ASSIGN(auto url, parse_service_url(arg, text));
      // The last arm relies on the branch's condition to mean "--wateroffice-url"; another address
      // option needs an arm of its own here.
      std::string& target = arg == "--geomet-url"  ? options.services.geomet_url
                            : arg == "--hydat-url" ? options.services.hydat_url
                                                   : options.services.wateroffice_url;
      target = std::move(url);
    } else {
      return unexpected("unknown option \"" + std::string(arg) + "\"");
    }
  }
  return options;
}

std::string usage_text() {
  // The addresses shown come from a default ServiceSettings and follow its values. The port is
  // written out in the text, so it must change together with kDefaultHeadlessPort.
  const ServiceSettings defaults;
  return "usage: veltrane [--headless] [--port N] [--test-hooks]\n"
         "                [--geomet-url URL] [--hydat-url URL] [--wateroffice-url URL]\n"
         "  --headless             serve the page on 127.0.0.1 for a browser instead of a window\n"
         "  --port N               the headless port, or the window's test endpoint with\n"
         "                         --test-hooks (default 47318; 0 picks a free one)\n"
         "  --test-hooks           enable the test commands and endpoints (tests only)\n"
         "  --geomet-url URL       the GeoMet API, ending in \"/collections\"\n"
         "                         (default " +
         defaults.geomet_url +
         ")\n"
         "  --hydat-url URL        the folder that lists the HYDAT archives\n"
         "                         (default " +
         defaults.hydat_url +
         ")\n"
         "  --wateroffice-url URL  the Water Office site\n"
         "                         (default " +
         defaults.wateroffice_url +
         ")\n"
         "  Service addresses use https; plain http only on a loopback host.\n";
}

}  // namespace veltrane::app
