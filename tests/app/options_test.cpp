/*
 * Checks parse_options by turning each result into one line of text and comparing it with a table.
 * On failure that line is the error message itself; otherwise it holds the port, the flags that
 * are set and the geomet_url, so the same comparison covers defaults, given values and refusals.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::app {
namespace {

std::string outcome(std::vector<std::string_view> args) {
  auto options = parse_options(args);
  if (!options) return options.error();
  return "port " + std::to_string(options->port) + (options->headless ? " headless" : "") +
         (options->test_hooks ? " hooks" : "") + " " + options->services.geomet_url;
}

TEST(Options, ReadTheShellsOwnOptions) {
  struct Case {
    std::vector<std::string_view> args;
    std::string outcome;
  };
  const Case cases[] = {
      {{}, "port 47318 https://api.weather.gc.ca/collections"},
      {{"--headless", "--port", "0", "--test-hooks"},
       "port 0 headless hooks https://api.weather.gc.ca/collections"},
      {{"--geomet-url", "http://127.0.0.1:9000/collections/"},
       "port 47318 http://127.0.0.1:9000/collections"},
      {{"--geomet-url", "http://example.org/collections"},
       "--geomet-url: plain http is allowed only for loopback hosts "
       "(\"http://example.org/collections\")"},
      {{"--hydat-url", "file:///etc"},
       "--hydat-url: only https and loopback http URLs are allowed (\"file:///etc\")"},
      {{"--port", "70000"}, "--port needs a number from 0 to 65535, got \"70000\""},
      {{"--port"}, "--port needs a value"},
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.args), c.outcome);
}

}  // namespace
}  // namespace veltrane::app
