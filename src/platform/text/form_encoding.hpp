#pragma once

// application/x-www-form-urlencoded serialisation, as the WHATWG URL Standard defines it.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane::text {

// ASCII letters, digits and "*-._" stay, a space becomes "+", every other byte becomes "%"
// and two upper-case hexadecimal digits.
std::string form_urlencode_component(std::string_view bytes);

// "k=v&k2=v2", each key and value encoded as above, in the given order.
std::string form_urlencode(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace veltrane::text
