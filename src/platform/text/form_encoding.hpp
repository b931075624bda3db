#pragma once

// application/x-www-form-urlencoded serialisation, as the WHATWG URL Standard defines it.

#include <span>
#include <string>
#include <utility>

namespace veltrane::text {

// "k=v&k2=v2" in the given order. In each key and value ASCII letters, digits and "*-._" stay, a
// space becomes "+", every other byte becomes "%" and two upper-case hexadecimal digits.
std::string form_urlencode(std::span<const std::pair<std::string, std::string>> pairs);

}  // namespace veltrane::text
