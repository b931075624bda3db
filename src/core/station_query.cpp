#include "core/station_query.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane {

std::string canonical_station_number(std::string_view station_number) {
  return text::ascii_upper(text::trim_unicode_whitespace(station_number));
}

}  // namespace veltrane
