/*
 * Checks the offsets at which array_pieces cuts a JSON text into pieces of about a given size. The
 * first offset stands just behind the array's opening bracket, inner ones on commas between
 * elements, and the last on the closing bracket. A second table holds texts that must give an
 * empty list.
 */
#include "platform/json/pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::json {
namespace {

using Offsets = std::vector<std::size_t>;

TEST(ArrayPieces, CutsTheLongArrayBetweenElementsIntoPiecesOfAboutTheSize) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t piece_bytes;
    Offsets expected;
  };
  // With size 3, the comma at 2 is only 1 byte past the start and is passed over; the one at 4 is
  // 3 bytes past it and becomes a cut.
  const Case cases[] = {
      // [1,2,3,4]: ',' at 2, 4, 6; ']' at 8.
      {"a top array, a piece per element", "[1,2,3,4]", 1, {1, 2, 4, 6, 8}},
      {"two elements a piece", "[1,2,3,4]", 3, {1, 4, 8}},
      {"one piece when all fit", "[1,2,3,4]", 100, {1, 8}},
      // Into the largest member, then its one element, then the long array.
      {"the long array of the largest member",
       R"([{"name":"x","points":[{"d":1},{"d":2}]}])",
       7,
       {23, 30, 38}},
      {"brackets, commas and escaped quotes in strings are text",
       R"(["a,]","b\"[,","c\\"])",
       7,
       {1, 14, 20}},
      {"white space between elements", "[ 1 , 2 ]", 3, {1, 4, 8}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(array_pieces(c.text, c.piece_bytes), c.expected) << c.name;
}

TEST(ArrayPieces, FindsNothingToCutWhereNoArrayFitsOrTheTextIsNotWellFormed) {
  const char* texts[] = {
      R"("a string")",
      "42",
      "[]",
      "[1]",
      "{}",
      R"({"a":1,"b":2})",
      R"([[[[1,2,3,4,5,6,7,8,9]]]])",  // the only long array is too deep to be seen whole
      "[1,2",
      "[1,2]]",
      "[1,2}",
      R"(["a,b)",
      "",
  };
  for (const char* text : texts)
    EXPECT_EQ(array_pieces(text, 4), Offsets{}) << text;
}

}  // namespace
}  // namespace veltrane::json
