/*
 * Brings station numbers to one spelling on both decoding routes, JSON text and parsed value, so
 * that a request means the same station whichever route it takes.
 */
#include "core/station_query.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane {

std::string canonical_station_number(std::string_view station_number) {
  return text::ascii_upper(text::trim_unicode_whitespace(station_number));
}

namespace codec {

// A string of nothing but white space decodes to an empty number and is not refused here.
json::Result<std::string> StationNumber::from_text(json::Reader& reader) {
  VELTRANE_ASSIGN(const std::string number, json::codec::String::from_text(reader));
  return canonical_station_number(number);
}

json::Result<std::string> StationNumber::from_value(const json::Value& value) {
  VELTRANE_ASSIGN(const std::string number, json::codec::String::from_value(value));
  return canonical_station_number(number);
}

}  // namespace codec

}  // namespace veltrane
