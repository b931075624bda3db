/*
 * Normalises single GeoMet values and builds from them the identifier queries that may link a
 * climate station to SWOB data. The date functions prefer the text date; the numeric year, month
 * and day pass through one shared calendar check. The link candidates are gathered in a fixed
 * order through one append function, which drops blanks and repeats. Nothing is kept between
 * calls.
 */
#include "geomet/values.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/text/dates.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::geomet {
namespace {

bool is_blank(std::string_view text) {
  return text::trim_unicode_whitespace(text).empty();
}

// "{:04}-{:02}-{:02}" of the three date fields, when all are given and name a calendar day.
std::optional<std::string> date_of_fields(std::optional<std::int32_t> year,
                                          std::optional<std::uint32_t> month,
                                          std::optional<std::uint32_t> day) {
  if (!year || !month || !day) return std::nullopt;
  // The day is held against the length of its month, so 2023-02-29 gives no date while 2024-02-29
  // does.
  if (*day == 0 || *day > text::days_in_month(*year, *month)) return std::nullopt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", *year, *month, *day);
  return std::string(buffer);
}

std::string with_hour(std::string_view date, std::int64_t hour) {
  char buffer[16];
  // The buffer has room for the nine characters of "T23:00:00" because the caller has already
  // clamped the hour to 0 to 23.
  std::snprintf(buffer, sizeof buffer, "T%02d:00:00", static_cast<int>(hour));
  return std::string(date) + buffer;
}

}  // namespace

std::string_view swob_query_key(SwobLinkKind kind) {
  switch (kind) {
    case SwobLinkKind::climate:
      return "clim_id-value";
    case SwobLinkKind::wmo:
      return "wmo_synop_id-value";
    case SwobLinkKind::tc:
      return "tc_id-value";
  }
  // A kind without a case above falls back to the climate key.
  return "clim_id-value";
}

std::optional<std::string> trim_to_option(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  // Equal sizes mean that nothing was trimmed, so the string already held is handed back instead
  // of a new copy.
  if (trimmed.size() == text->size()) return text;
  return std::string(trimmed);
}

std::optional<bool> parse_flag_text(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  const std::string_view flag = text::trim_unicode_whitespace(*text);
  // The comparison is exact, so a spelling outside the two lists, such as "True" or "yes", is
  // absent and not false.
  for (std::string_view yes : {"true", "TRUE", "1", "Y", "y"}) {
    if (flag == yes) return true;
  }
  for (std::string_view no : {"false", "FALSE", "0", "N", "n"}) {
    if (flag == no) return false;
  }
  return std::nullopt;
}

std::string normalize_identifier(std::string_view text) {
  const std::string_view trimmed = text::trim_unicode_whitespace(text);
  const std::size_t significant = trimmed.find_first_not_of('0');
  // Without this case substr would start at npos and throw for "000" or an empty text.
  if (significant == std::string_view::npos) return std::string(trimmed);
  return text::to_upper_full(trimmed.substr(significant));
}

std::optional<std::string> climate_daily_local_date(const ClimateDailyProperties& properties) {
  if (properties.local_date) {
    const auto date = text::first_bytes_at_boundary(*properties.local_date, 10);
    // A given LOCAL_DATE decides alone: when it cannot be cut at 10 bytes the date is absent, and
    // the numeric fields are not tried as they are for hourly items.
    if (!date) return std::nullopt;
    return std::string(*date);
  }
  return date_of_fields(properties.local_year, properties.local_month, properties.local_day);
}

std::optional<std::string> climate_hourly_local_timestamp(
    const ClimateHourlyProperties& properties) {
  // An absent hour counts as 0 and one out of range moves to the nearest end, so 24 becomes 23.
  const std::int64_t hour = std::clamp<std::int64_t>(properties.local_hour.value_or(0), 0, 23);
  if (properties.local_date) {
    const std::string_view trimmed = text::trim_unicode_whitespace(*properties.local_date);
    // Sixteen bytes reach the minutes of "2024-01-05 07:30", so such a text keeps its own time and
    // LOCAL_HOUR plays no part.
    if (trimmed.size() >= 16) {
      std::string timestamp(trimmed);
      std::replace(timestamp.begin(), timestamp.end(), ' ', 'T');
      return timestamp;
    }
    // A cut that would split a character falls back to the date fields, as a short text does.
    if (const auto date = text::first_bytes_at_boundary(trimmed, 10)) return with_hour(*date, hour);
  }
  const auto date =
      date_of_fields(properties.local_year, properties.local_month, properties.local_day);
  if (!date) return std::nullopt;
  return with_hour(*date, hour);
}

void push_swob_candidate(std::vector<SwobCandidate>& candidates, SwobLinkKind kind,
                         std::string value) {
  if (is_blank(value)) return;
  const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const auto& candidate) {
    // The kind is compared too, so the same text may stand once as a climate and once as a WMO
    // identifier.
    return candidate.kind == kind && candidate.value == value;
  });
  if (known) return;
  candidates.push_back({swob_query_key(kind), kind, std::move(value)});
}

// The stored link comes first, then the climate, WMO and TC identifiers, each as written before
// its variant. A later repeat is dropped, so a value keeps its earliest place.
std::vector<SwobCandidate> swob_link_candidates(const ClimateStationRecord& station) {
  std::vector<SwobCandidate> candidates;
  if (station.swob_link) {
    push_swob_candidate(candidates, station.swob_link->kind, station.swob_link->value);
  }
  const auto push_with_normal_form = [&](SwobLinkKind kind, const std::string& identifier) {
    push_swob_candidate(candidates, kind, identifier);
    if (std::string normal = normalize_identifier(identifier); normal != identifier) {
      push_swob_candidate(candidates, kind, std::move(normal));
    }
  };
  if (station.climate_identifier) {
    push_with_normal_form(SwobLinkKind::climate, *station.climate_identifier);
  }
  if (station.wmo_identifier) push_with_normal_form(SwobLinkKind::wmo, *station.wmo_identifier);
  if (station.tc_identifier) {
    push_swob_candidate(candidates, SwobLinkKind::tc, *station.tc_identifier);
    // Transport Canada identifiers come with and without their leading "C".
    const std::string upper = text::to_upper_full(*station.tc_identifier);
    // "yvr" gives "yvr" and "CYVR", and "CYVR" gives "CYVR" and "YVR". An identifier of another
    // length stands only as written.
    if (upper.size() == 3) {
      push_swob_candidate(candidates, SwobLinkKind::tc, "C" + upper);
    } else if (upper.size() == 4 && upper.front() == 'C') {
      push_swob_candidate(candidates, SwobLinkKind::tc, upper.substr(1));
    }
  }
  return candidates;
}

std::optional<std::int32_t> identifier_year(const std::optional<std::string>& identifier) {
  if (!identifier) return std::nullopt;
  const std::size_t dot = identifier->find('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view piece = std::string_view(*identifier).substr(dot + 1);
  // Cuts off a third piece, so "05BB001.1975.02" still gives 1975. Without another "." the whole
  // rest is kept.
  piece = piece.substr(0, piece.find('.'));
  return text::parse_year(piece);
}

std::string join_code_and_symbol(std::string_view code, std::optional<std::string> symbol) {
  // Only the test ignores blanks; the symbol is joined as it stands, so "B" and " E" give "B; E".
  if (!symbol || is_blank(*symbol)) return std::string(code);
  return std::string(code) + ";" + *symbol;
}

std::string normalize_geomet_timestamp(std::string_view text) {
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::string(text) + "T00:00:00Z";
  if (text.ends_with('Z') || text.find('+') != std::string_view::npos) return std::string(text);
  // Two hyphens belong to the date, so a third marks a negative offset: "2024-01-05T07:00-07:00"
  // already has its zone.
  if (std::count(text.begin(), text.end(), '-') >= 3) return std::string(text);
  // A time already given to the second needs only its zone.
  const std::string_view time = text.substr(t + 1);
  if (std::count(time.begin(), time.end(), ':') >= 2) return std::string(text) + "Z";
  return std::string(text) + ":00Z";
}

}  // namespace veltrane::geomet
