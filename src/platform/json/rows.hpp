#pragma once

// The rows form of a JSON text, for carrying a large reply to a page in fewer bytes: each long
// array of flat objects that share their keys, in the same order, is written as those keys once
// and then each object's values as an array. Such an array is a station list or a series' points,
// whose keys are most of its text; a web view takes in and parses the rows form in about half the
// time, and its reader makes the objects again. The text becomes
//   {"value":V,"rows":[{"at":[P,...],"keys":[K,...]},...]}
// where V is the text with each such array as an array of value arrays, and each `at` names one
// of them from the top by object keys and array indices. Making the objects again key by key from
// `keys` gives what parsing the text itself gives, so values, duplicate keys and key order all
// stand as they were.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::json {

// Arrays shorter than this gain too little to be worth a reader's second step.
inline constexpr std::size_t kMinRows = 16;
// A text that holds no rows array within this many bytes from its start is left as it stands.
inline constexpr std::size_t kRowsSearchBytes = 1 << 20;

// The rows form of `text`, a compact JSON text (no white space outside strings, as Writer makes
// it); nothing when it holds no array to write as rows, or is not such a text. An object qualifies
// when each of its values is a string, a number, true, false or null, and no key holds an escape
// or is "__proto__" (which a page's plain assignment would not keep as a key).
std::optional<std::string> rows_form(std::string_view text, std::size_t min_rows = kMinRows,
                                     std::size_t search_bytes = kRowsSearchBytes);

// The same rows form written over `text` itself: true once it holds it, false when rows_form gives
// nothing, the text as it stood. The form is never longer than the text but for its envelope, so
// a large text is never held beside its rows form; when even that room cannot be had, it throws
// std::bad_alloc before anything is written.
bool rows_form_in_place(std::string& text, std::size_t min_rows = kMinRows,
                        std::size_t search_bytes = kRowsSearchBytes);

}  // namespace veltrane::json
