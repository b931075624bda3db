/*
 * Gives each distinct text its index in a list as its number, trying the caller's hint first, then
 * the map, and appending only a text not seen before.
 */
#include "export/text_numbers.hpp"

#include <utility>

namespace veltrane::exports {

std::uint32_t TextNumbers::number(std::string_view text, std::uint32_t& hint) {
  if (hint < texts_.size() && texts_[hint] == text) return hint;
  if (const auto found = numbers_.find(text); found != numbers_.end()) return hint = found->second;
  hint = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  numbers_.emplace(texts_.back(), hint);
  return hint;
}

std::vector<std::string> TextNumbers::take_texts() {
  numbers_.clear();
  return std::exchange(texts_, {});
}

}  // namespace veltrane::exports
