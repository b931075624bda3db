#pragma once

// Which outer ring each hole of a polygon record belongs to. Shapefile writers may store a
// record's rings in any order, so a hole is put in the smallest outer ring that contains it,
// wherever either stands in the record.

#include <cstddef>
#include <span>
#include <vector>

#include "platform/shapefile/shp_reader.hpp"

namespace veltrane::boundary {

// The record's polygons as ring indices, each its first ring and then its holes in record
// order. The polygons come in the order of the rings that start them: every outer ring, and a
// hole that no outer ring contains and no outer ring precedes. A hole that no outer ring
// contains joins the polygon started last before it.
std::vector<std::vector<std::size_t>> nest_rings(std::span<const shapefile::Ring> rings);

}  // namespace veltrane::boundary
