#pragma once

// Numbers each distinct text once, in the order first seen, so that a series held for an export
// keeps a small number in place of each repeated text (a flag, a source label).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace veltrane::exports {

class TextNumbers {
 public:
  // Marks a hint that names no text yet.
  static constexpr std::uint32_t kNoHint = UINT32_MAX;

  // The number of `text`. A field mostly repeats its text of the point before, whose number the
  // field's `hint` keeps and which is tested first.
  std::uint32_t number(std::string_view text, std::uint32_t& hint);
  // The texts by number; the numbering starts again empty.
  std::vector<std::string> take_texts();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> numbers_;
};

}  // namespace veltrane::exports
