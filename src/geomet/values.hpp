#pragma once

// Small pure helpers that turn GeoMet values as the service writes them (stray blanks, flags in
// several spellings, identifiers with and without leading zeros, dates in several shapes) into the
// forms the rest of the system stores and compares. None of them fails: an unusable input gives
// an absent result. Lengths and positions count UTF-8 bytes; a cut never splits a character.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/replies.hpp"
#include "geomet/geomet.hpp"
#include "geomet/properties.hpp"

namespace veltrane::geomet {

std::string_view swob_query_key(SwobLinkKind kind);

// Trimmed of Unicode white space; an empty result is absent.
std::optional<std::string> trim_to_option(std::optional<std::string> text);

// "true", "TRUE", "1", "Y", "y" and "false", "FALSE", "0", "N", "n" once trimmed; else absent.
std::optional<bool> parse_flag_text(std::optional<std::string> text);

// Trimmed, leading zeros dropped and upper-cased: " 0071234a " is "71234A". A text of zeros only
// (or nothing) stays as trimmed.
std::string normalize_identifier(std::string_view text);

// The "%Y-%m-%d" local date of a climate-daily item: the first 10 bytes of LOCAL_DATE when it is
// given, else the date of LOCAL_YEAR, LOCAL_MONTH and LOCAL_DAY.
std::optional<std::string> climate_daily_local_date(const ClimateDailyProperties& properties);

// The local date and hour of a climate-hourly item, such as "2024-01-05T07:00:00".
std::optional<std::string> climate_hourly_local_timestamp(
    const ClimateHourlyProperties& properties);

// Appends a candidate unless its value is blank or the list already holds the same kind and value.
void push_swob_candidate(std::vector<SwobCandidate>& candidates, SwobLinkKind kind,
                         std::string value);

// The year of an identifier such as "05BB001.1975": its second "."-separated piece as a signed
// 32-bit number.
std::optional<std::int32_t> identifier_year(const std::optional<std::string>& identifier);

// "{code};{symbol}" when the symbol is not blank, else the code alone.
std::string join_code_and_symbol(std::string_view code, std::optional<std::string> symbol);

// A UTC timestamp of a GeoMet date or date-time: a date gets "T00:00:00Z", a time with a zone
// stays, a time to the minute gets ":00Z" and a time to the second "Z".
std::string normalize_geomet_timestamp(std::string_view text);

}  // namespace veltrane::geomet
