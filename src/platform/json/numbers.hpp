#pragma once

// The numbers form of a JSON text, for carrying a large reply to a page in less time: each long
// array of arrays that hold the same count of numbers, such as a boundary's rings of coordinate
// pairs, goes as those numbers in binary, which a page takes as a typed array instead of parsing
// their text, the slowest part of its reading. The form is
//   C, then C numbers, each a 64-bit float in this machine's order (C as one too), then the text
//   {"value":V,"numbers":[{"at":[P,...],"width":W},...]}
// where V is the text with each such array as the count of its arrays, and each `at` names one of
// them from the top by object keys and array indices, in the order their numbers come. Each number
// is the double that parsing its text gives, so making the arrays again gives what parsing the
// text itself gives. The page is on this machine, so its typed arrays read this machine's order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::json {

// Arrays shorter than this gain too little to be worth a reader's second step.
inline constexpr std::size_t kMinTuples = 16;
// A text that holds no such array within this many bytes from its start is left as it stands.
inline constexpr std::size_t kNumbersSearchBytes = 1 << 20;

// The numbers form of `text`, a compact JSON text (no white space outside strings, as Writer makes
// it); nothing when it holds no array to write so, or is not such a text. An array qualifies when
// it holds at least `min_tuples` arrays of the same count, at least one, of numbers whose texts
// are JSON numbers within a double's range, under object keys that are unique and hold no escape.
std::optional<std::string> numbers_form(std::string_view text, std::size_t min_tuples = kMinTuples,
                                        std::size_t search_bytes = kNumbersSearchBytes);

}  // namespace veltrane::json
