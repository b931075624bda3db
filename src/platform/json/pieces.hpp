#pragma once

// Where a large JSON text can be cut so that a reader parses it as many small texts: the
// elements of its one long array, grouped into pieces of about a given size. A browser parses a
// text of megabytes far slower than the same text in pieces of tens of kilobytes, whose strings
// and memory stay small enough to be reused.

#include <cstddef>
#include <string_view>
#include <vector>

namespace veltrane::json {

// Offsets into `text`: first the one just after the chosen array's '[', then the ',' before each
// later piece, last the array's ']'. The chosen array is found by going from the top value into
// its largest member or element, down to an array of at least two elements none of which is
// larger than `piece_bytes`, within the top few levels. Empty when there is none, or when the
// text is not well formed.
std::vector<std::size_t> array_pieces(std::string_view text, std::size_t piece_bytes);

}  // namespace veltrane::json
