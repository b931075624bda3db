// The climate station preview end to end: a cached station, SWOB items on the fake GeoMet under
// the identifiers its candidates ask for, injected failures and an injected clock.

#include "commands/climate_preview.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/values.hpp"
#include "storage/climate_catalog.hpp"
#include "support/fake_services.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

// A sub-second part that is no whole number of microseconds, so the start shows nine digits.
constexpr std::string_view kNow = "2025-03-05T10:15:30.1234567Z";
// Kept percent-encoded, with %2C for each comma, because url() pastes it in unchanged and the
// tests compare whole request URLs. The order of the names therefore matters as much as the names.
constexpr std::string_view kSwobProperties =
    "obs_date_tm%2Cdate_tm-value%2Cstn_nam-value%2Cair_temp%2Cair_temp-uom%2Cair_temp-qa%2C"
    "rel_hum%2Crel_hum-uom%2Cpcpn_amt_pst1hr%2Cpcpn_amt_pst1hr-uom%2Csnw_dpth%2Csnw_dpth-uom";

class ClimatePreviewTest : public testing::Test {
 protected:
  // Runs before each test body. The preview looks stations up in the cache, so the catalog has to
  // be written here first. Station 101 carries two identifiers to search by, and 202 has none that
  // can be used.
  ClimatePreviewTest() {
    ClimateStationRecord linked;
    linked.stn_id = 101;
    linked.climate_identifier = "1012345";
    linked.wmo_identifier = "71101";
    ClimateStationRecord bare;
    bare.stn_id = 202;
    // Two spaces rather than an empty string: a blank identifier must count as absent, or station
    // 202 would send a request for it.
    bare.climate_identifier = "  ";
    EXPECT_TRUE(
        storage::replace_climate_catalog(cache_.path(), std::vector{linked, bare}, state_.now()));
    // Built from the same record that went into the cache, so the tests follow the order in which
    // the preview tries its candidates.
    candidates_ = geomet::swob_link_candidates(linked);
  }

  // The start must arrive already encoded, with %3A for a colon and %2B for the plus sign. The
  // "%2F.." after it is "/..", an interval with no end, and the minus in sortby asks for the
  // newest observation first.
  std::string url(const geomet::SwobCandidate& candidate, std::string_view start) const {
    return upstream_.geomet_url() + "/swob-realtime/items?f=json&limit=10000&" +
           std::string(candidate.query_key) + "=" + candidate.value +
           "&datetime=" + std::string(start) +
           "%2F..&sortby=-obs_date_tm&properties=" + std::string(kSwobProperties);
  }
  std::vector<std::string> candidate_urls(std::string_view start) const {
    std::vector<std::string> urls;
    for (const auto& candidate : candidates_)
      urls.push_back(url(candidate, start));
    return urls;
  }
  // Serves observations under the candidate's identifier only.
  void serve(const geomet::SwobCandidate& candidate, std::size_t count) {
    // The generated run is anchored one hour before the injected clock, which is why the first
    // point of a preview reads 09:15:30 when the clock stands at 10:15:30.
    upstream_.geomet().set_features(
        "swob-realtime",
        fake::generated_swob_observations(std::string(candidate.query_key), candidate.value,
                                          state_.now() - std::chrono::hours(1), count));
  }

  // The declaration order matters: state_ is built from upstream_ and from the cache path, so both
  // must exist before it and be destroyed after it.
  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  AppState state_ = test_support::fake_state(upstream_, cache_.path(), test_support::instant(kNow));
  std::vector<geomet::SwobCandidate> candidates_;
};

// No day count means seven days, 5 March back to 26 February. Counts are held between 1 and 30: 0
// and -3 both give 4 March, and 45 gives 3 February, thirty days back. The time of day and its
// nine fractional digits carry over unchanged.
TEST_F(ClimatePreviewTest, TheStartIsTheClockLessTheClampedDays) {
  ASSERT_GE(candidates_.size(), 2u);
  upstream_.geomet().set_features("swob-realtime", {});
  const struct {
    std::optional<std::int64_t> days;
    const char* start;
  } cases[] = {
      {std::nullopt, "2025-02-26T10%3A15%3A30.123456700%2B00%3A00"},
      {0, "2025-03-04T10%3A15%3A30.123456700%2B00%3A00"},
      {-3, "2025-03-04T10%3A15%3A30.123456700%2B00%3A00"},
      {2, "2025-03-03T10%3A15%3A30.123456700%2B00%3A00"},
      {45, "2025-02-03T10%3A15%3A30.123456700%2B00%3A00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    upstream_.clear_requests();
    const auto preview = climate_station_preview(state_, 101, c.days);
    ASSERT_TRUE(preview) << preview.error().message();
    // With nothing to find, no candidate ends the search early, so the requests must be the
    // complete candidate list in order.
    EXPECT_EQ(upstream_.request_urls(), candidate_urls(c.start));
    EXPECT_EQ(preview->retrieved_at, "2025-03-05T10:15:30.123456700+00:00");
  }
}

TEST_F(ClimatePreviewTest, TheFirstCandidateWithObservationsWins) {
  ASSERT_GE(candidates_.size(), 2u);
  const std::string swob = "/collections/swob-realtime/";
  // Every candidate's failure, in the order tried.
  std::string failures;
  // This is the default seven-day start, since the cases below pass no day count.
  for (const std::string& u : candidate_urls("2025-02-26T10%3A15%3A30.123456700%2B00%3A00")) {
    if (!failures.empty()) failures += "; ";
    failures +=
        "network request failed: HTTP status server error (503 Service Unavailable) "
        "for url (" +
        u + ")";
  }
  // The first two rows stop after two requests, because an empty answer and a failed one both lead
  // on to the next candidate. A failure followed by a success leaves no warning. With times = 1
  // the fault hits one request; without it, each candidate fails and the warning lists the
  // failures joined by "; ".
  const struct {
    const char* name;
    std::optional<fake::Fault> fault;
    bool second_has_observations;
    bool linked;  // by the second candidate
    std::size_t requests;
    std::optional<std::string> warning;
  } cases[] = {
      {"empty, then found", {}, true, true, 2, std::nullopt},
      {"503, then found", fake::Fault{.path_prefix = swob, .status = 503, .times = 1}, true, true,
       2, std::nullopt},
      {"all fail", fake::Fault{.path_prefix = swob, .status = 503}, true, false, candidates_.size(),
       std::string(kSwobUnavailable) + failures},
      {"all empty", {}, false, false, candidates_.size(), std::string(kNoRecentSwob)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.clear_faults();
    upstream_.clear_requests();
    if (c.fault) upstream_.add_fault(*c.fault);
    if (c.second_has_observations) {
      serve(candidates_[1], 3);
    } else {
      // Clears what an earlier row served, since the fake upstream is shared by the whole loop.
      upstream_.geomet().set_features("swob-realtime", {});
    }
    const auto preview = climate_station_preview(state_, 101, std::nullopt);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->stn_id, 101);
    EXPECT_EQ(preview->warning, c.warning);
    EXPECT_EQ(upstream_.requests().size(), c.requests);
    if (c.linked) {
      EXPECT_EQ(preview->linked_by, (SwobLink{candidates_[1].kind, candidates_[1].value}));
      ASSERT_EQ(preview->points.size(), 3u);
      EXPECT_EQ(preview->points[0].source, "ECCC GeoMet SWOB real-time");
    } else {
      EXPECT_EQ(preview->linked_by, std::nullopt);
      EXPECT_TRUE(preview->points.empty());
    }
  }
}

// A depth of -1.0 in the fourth observation must come through as a number, neither dropped nor
// turned into a missing value.
TEST_F(ClimatePreviewTest, TheSnowDepthSentinelIsKeptAsReceived) {
  serve(candidates_[0], 4);
  const auto preview = climate_station_preview(state_, 101, 1);
  ASSERT_TRUE(preview) << preview.error().message();
  ASSERT_EQ(preview->points.size(), 4u);
  EXPECT_EQ(preview->points[0].snow_depth, 12.0);
  EXPECT_EQ(preview->points[3].snow_depth, -1.0);
  EXPECT_EQ(preview->points[0].timestamp, "2025-03-05T09:15:30.123456700+00:00");
}

// The two stations end differently. Station 202 is cached, so the call succeeds with a warning and
// no points, while 303 is not in the catalog and gives an error. Neither may reach the network,
// which the single check at the end covers for both calls.
TEST_F(ClimatePreviewTest, AStationWithoutCandidatesOrNotCachedMakesNoRequest) {
  const auto bare = climate_station_preview(state_, 202, std::nullopt);
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(bare->warning, std::string(kNoSwobIdentifier));
  EXPECT_EQ(bare->linked_by, std::nullopt);
  EXPECT_EQ(bare->retrieved_at, "2025-03-05T10:15:30.123456700+00:00");
  const auto missing = climate_station_preview(state_, 303, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "climate station STN_ID 303 is not in the local catalog");
  EXPECT_TRUE(upstream_.requests().empty());
}

}  // namespace
}  // namespace veltrane::commands
