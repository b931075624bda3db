#pragma once

// The station lists' queries for the catalog tests: decoded from the page's JSON as the command
// table decodes a list's argument, or made for a bounding box alone.

#include <gtest/gtest.h>

#include <string_view>

#include "core/station_query.hpp"
#include "platform/json/reader.hpp"

namespace veltrane::test_support {

// A query as the page sends it.
template <typename Query>
Query page_query(std::string_view json) {
  auto value = json::parse(json);
  EXPECT_TRUE(value) << json;
  if (!value) return Query{};
  auto decoded = json::record_from_value<Query>(*value);
  EXPECT_TRUE(decoded) << json << ": " << decoded.error().text();
  return decoded ? *decoded : Query{};
}

// A query with only a bounding box: west, south, east, north.
template <typename Query>
Query box_query(double west, double south, double east, double north) {
  Query query;
  query.bbox = BoundingBox{west, south, east, north};
  return query;
}

}  // namespace veltrane::test_support
