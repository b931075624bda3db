/*
 * Folds, compares, searches and trims text byte by byte under ASCII rules alone, so bytes outside
 * A to Z and a to z match only themselves. The comparisons lower one character of each side at a
 * time and build no strings. Trimming returns a view into the caller's text, which has to outlive
 * it.
 */
#include "platform/text/ascii.hpp"

#include <algorithm>

namespace veltrane::text {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool same_ignoring_case(char a, char b) {
  return ascii_lower(a) == ascii_lower(b);
}

}  // namespace

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, same_ignoring_case);
}

bool starts_with_ascii_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         equals_ascii_ignoring_case(text.substr(0, prefix.size()), prefix);
}

bool contains_ascii_ignoring_case(std::string_view text, std::string_view part) {
  // On an empty text std::search returns the end even for an empty part, which would read as a
  // miss.
  return part.empty() || std::search(text.begin(), text.end(), part.begin(), part.end(),
                                     same_ignoring_case) != text.end();
}

std::string_view trim_ascii_whitespace(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace veltrane::text
