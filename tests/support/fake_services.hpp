#pragma once

// The managed state of a test whose services are an in-process fake upstream: its addresses, a
// client with a bounded read time-out that never goes through a proxy, a fixed clock and a cache.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/app_state.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "platform/http/client.hpp"
#include "platform/text/instants.hpp"
#include "support/patience.hpp"

namespace veltrane::test_support {

// The read time-out is what a stalled fake answer waits out, and also what a busy machine must
// never reach between two pieces of a healthy answer (a sanitizer build under ctest -j8 has gone
// past half a second), so it is scaled by the test patience.
inline std::shared_ptr<http::Client> loopback_client(
    std::chrono::milliseconds read_timeout = patient(std::chrono::seconds(2))) {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  // The floor's span follows the time-out, so that a trickle fails as soon as a silence would.
  auto client =
      http::Client::create({.read_timeout = read_timeout, .low_speed_span = read_timeout});
  if (!client) ADD_FAILURE() << client.error().text();
  return std::make_shared<http::Client>(std::move(client).value());
}

inline text::Instant instant(std::string_view rfc3339) {
  auto parsed = text::parse_rfc3339(rfc3339);
  if (!parsed) ADD_FAILURE() << rfc3339 << ": " << parsed.error();
  return parsed ? *parsed : text::Instant();
}

inline AppState fake_state(const fake::FakeUpstream& upstream, std::filesystem::path cache_db_path,
                           text::Instant now) {
  AppState state;
  state.cache_db_path = std::move(cache_db_path);
  state.http_client = loopback_client();
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services = {upstream.geomet_url(), upstream.hydat_url(), upstream.wateroffice_url()};
  state.now = [now] { return now; };
  return state;
}

}  // namespace veltrane::test_support
