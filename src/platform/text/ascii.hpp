#pragma once

// ASCII-only helpers for protocol texts (schemes, hosts, header names, extensions, codes), where
// case and blanks are ASCII by definition and Unicode rules would be wrong.

#include <string>
#include <string_view>

namespace veltrane::text {

// 'A'..'Z' to 'a'..'z'; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);
// 'a'..'z' to 'A'..'Z'; every other byte unchanged.
std::string ascii_upper(std::string_view text);

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);
bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix);
bool contains_ascii_ignoring_case(std::string_view text, std::string_view part);

// Strips spaces, tabs, carriage returns and line feeds from both ends.
std::string_view trim_ascii_whitespace(std::string_view text);

}  // namespace veltrane::text
