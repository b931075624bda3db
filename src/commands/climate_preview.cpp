/*
 * Builds a station's preview from its cached record and then from GeoMet. The record yields an
 * ordered list of candidate identifiers, which are asked one at a time over the same time window
 * until one has observations; its points and the matching identifier fill the reply. Only a failed
 * cache read or an unknown station makes the call fail, and trouble online ends as warning text.
 */
#include "commands/climate_preview.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "commands/catalog_commands.hpp"
#include "commands/contexts.hpp"
#include "geomet/geomet.hpp"
#include "platform/text/instants.hpp"
#include "storage/climate_catalog.hpp"

namespace veltrane::commands {
namespace {

constexpr std::int64_t kDefaultDays = 7;
constexpr std::int64_t kMaxDays = 30;

// The text a failed candidate leaves in the warning: an address that cannot be built gives the
// URL library's own words, every other failure its full message.
std::string failure_text(const AppError& error) {
  if (const auto* invalid = error.get<AppError::InvalidInput>()) return invalid->text;
  return error.message();
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// Has three outcomes: an error when the address cannot be built or the fetch fails, an empty
// optional that the caller takes as no observations, or the points.
Result<std::optional<std::vector<SwobPoint>>> ask_candidate(const geomet::GeometService& service,
                                                            const geomet::SwobCandidate& candidate,
                                                            std::string_view start) {
  VELTRANE_ASSIGN(const std::string url,
                  geomet::swob_items_url(service.base_url, candidate, start));
  return geomet::fetch_swob_page(service, url);
}

// Tries the candidates in order; the first that answers with any feature wins.
void ask_candidates(const geomet::GeometService& service,
                    const std::vector<geomet::SwobCandidate>& candidates, std::string_view start,
                    ClimateStationPreview& preview) {
  std::vector<std::string> failures;
  for (const geomet::SwobCandidate& candidate : candidates) {
    auto page = ask_candidate(service, candidate, start);
    if (!page) {
      // A failure does not end the search, since a later identifier may still answer; if one does,
      // the texts gathered here are dropped and the reply gets no warning.
      failures.push_back(failure_text(page.error()));
      continue;
    }
    if (!*page) continue;
    // The first dereference opens the result and the second the optional, both tested just above.
    preview.points = std::move(**page);
    preview.linked_by = SwobLink{candidate.kind, candidate.value};
    return;
  }
  // One failure is enough for the unavailable text, even when the other candidates answered with
  // nothing, because the failed one might have had observations.
  preview.warning = failures.empty() ? std::string(kNoRecentSwob)
                                     : std::string(kSwobUnavailable) + joined(failures);
}

}  // namespace

Result<ClimateStationPreview> climate_station_preview(const GeometContext& context,
                                                      std::int64_t stn_id,
                                                      std::optional<std::int64_t> days) {
  VELTRANE_ASSIGN(const auto station, storage::get_climate_station(context.cache.file, stn_id));
  if (!station) return unexpected(missing_climate_station(stn_id));

  ClimateStationPreview preview;
  preview.stn_id = stn_id;
  const auto candidates = geomet::swob_link_candidates(*station);
  if (candidates.empty()) {
    preview.warning = std::string(kNoSwobIdentifier);
  } else {
    // An absent value gives 7, 0 or -5 gives 1, and 90 gives 30, so the window below is at most 30
    // * 86400 = 2592000 seconds.
    const std::int64_t count = std::clamp<std::int64_t>(days.value_or(kDefaultDays), 1, kMaxDays);
    const std::string start =
        text::format_rfc3339_utc(context.cache.now() - std::chrono::seconds(count * 86400));
    ask_candidates(geomet_service(context.online), candidates, start, preview);
  }
  // The clock is read again after the requests, so this dates the finished answer and not the
  // start of the search.
  preview.retrieved_at = text::format_rfc3339_utc(context.cache.now());
  return preview;
}

}  // namespace veltrane::commands
