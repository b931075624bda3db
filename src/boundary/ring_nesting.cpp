/*
 * Finds for each hole the smallest outer ring that holds it and groups the record's rings into
 * polygons as indices. The outer rings are sorted by area and put in a grid, which is asked with a
 * hole's first point and offers candidates smallest first. Each candidate then passes an exact
 * point-in-ring test, and the first one accepted wins. Coordinates are flat runs of x and y, and
 * an odd number at the end is ignored. The rings are only read here, so the indices stay valid for
 * the caller's span.
 */
#include "boundary/ring_nesting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

namespace veltrane::boundary {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Starts inside out, so that the first point sets all four bounds and a box without points counts
// as empty and contains nothing.
struct Box {
  double min_x = kInfinity;
  double min_y = kInfinity;
  double max_x = -kInfinity;
  double max_y = -kInfinity;

  bool empty() const { return !(min_x <= max_x && min_y <= max_y); }
  bool contains(double x, double y) const {
    return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
  }
};

// A NaN coordinate never enters the box, because std::min and std::max keep their first argument
// when a comparison with NaN is false.
Box box_of(std::span<const double> xy) {
  Box box;
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    box.min_x = std::min(box.min_x, xy[i]);
    box.max_x = std::max(box.max_x, xy[i]);
    box.min_y = std::min(box.min_y, xy[i + 1]);
    box.max_y = std::max(box.max_y, xy[i + 1]);
  }
  return box;
}

// Shoelace sum over the stored edges, with no edge added from the last point back to the first.
// The closed square 0,0 0,2 2,2 2,0 0,0 sums to -8 and gives 4; the absolute value drops the sign
// of the winding.
double absolute_area(std::span<const double> xy) {
  double twice = 0;
  for (std::size_t i = 2; i + 1 < xy.size(); i += 2)
    twice += xy[i - 2] * xy[i + 1] - xy[i] * xy[i - 1];
  return std::abs(twice) / 2;
}

enum class Place { inside, outside, boundary };

// Exact comparison without a tolerance: the cross product must be zero and the point within the
// segment's extent. A segment of zero length matches only its own point.
bool on_segment(double px, double py, double x1, double y1, double x2, double y2) {
  return (x2 - x1) * (py - y1) == (y2 - y1) * (px - x1) && px >= std::min(x1, x2) &&
         px <= std::max(x1, x2) && py >= std::min(y1, y2) && py <= std::max(y1, y2);
}

// Crossing count of a ray towards +x, the ring closed from its last point to its first.
Place locate(double px, double py, std::span<const double> ring) {
  const std::size_t n = ring.size() / 2;
  bool inside = false;
  // j trails i by one and starts at the last point, which closes the ring. A ring without points
  // never enters the loop and gives outside.
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double x1 = ring[2 * j], y1 = ring[2 * j + 1];
    const double x2 = ring[2 * i], y2 = ring[2 * i + 1];
    if (on_segment(px, py, x1, y1, x2, y2)) return Place::boundary;
    // The half-open test on y counts a vertex at the ray's height for one side only and skips
    // horizontal edges, so the division is never by zero. From point 1,1 the edge 4,0 to 4,4 is
    // crossed at x = 4, to the right, and flips the answer.
    if ((y1 > py) != (y2 > py) && px < x1 + (py - y1) * (x2 - x1) / (y2 - y1)) inside = !inside;
  }
  return inside ? Place::inside : Place::outside;
}

struct Outer {
  // Index in the record's rings, kept because sorting by area loses the position.
  std::size_t ring = 0;
  Box box;
};

// Decides by the hole's first point that is not on the outer ring's boundary; a hole lying
// wholly on it is not inside.
bool contains(const Outer& outer, std::span<const double> outer_xy, std::span<const double> hole) {
  for (std::size_t i = 0; i + 1 < hole.size(); i += 2) {
    // Every hole point looked at must lie in the box, so one outside it rejects the ring without
    // walking its edges.
    if (!outer.box.contains(hole[i], hole[i + 1])) return false;
    const Place place = locate(hole[i], hole[i + 1], outer_xy);
    if (place != Place::boundary) return place == Place::inside;
  }
  return false;
}

// The outer rings, smallest first, in a grid of about one cell per ring over their boxes. A
// ring is listed in every cell its box touches, unless that is more than a few cells: the wide
// ones are tried for every point, so a large ring costs one entry, not a cell each.
class OuterIndex {
 public:
  explicit OuterIndex(std::vector<Outer> outers) : outers_(std::move(outers)) {
    for (const Outer& outer : outers_) {
      if (outer.box.empty()) continue;
      bounds_.min_x = std::min(bounds_.min_x, outer.box.min_x);
      bounds_.min_y = std::min(bounds_.min_y, outer.box.min_y);
      bounds_.max_x = std::max(bounds_.max_x, outer.box.max_x);
      bounds_.max_y = std::max(bounds_.max_y, outer.box.max_y);
    }
    // The bounds must be complete before the grid is sized, and the cells must exist before any
    // ring is inserted.
    size_grid();
    cells_.resize(columns_ * rows_);
    // Inserting in ascending rank leaves every cell's list and the wide list sorted, which the
    // merge in smallest() relies on.
    for (std::uint32_t rank = 0; rank < outers_.size(); ++rank)
      insert(rank);
  }

  // The smallest outer ring for which `accepts` holds, tried smallest first among those whose
  // box holds the point.
  template <class Accepts>
  std::optional<std::size_t> smallest(double x, double y, Accepts accepts) const {
    // Also turns away NaN and any point when there are no outer rings, so the cell arithmetic
    // never sees them.
    if (!bounds_.contains(x, y)) return std::nullopt;
    const std::vector<std::uint32_t>& local = cells_[row_of(y) * columns_ + column_of(x)];
    auto a = local.begin(), b = wide_.begin();
    // Merges the two ascending lists, so that ranks come smallest ring first. A rank is in the
    // wide list or in cells, never in both.
    while (a != local.end() || b != wide_.end()) {
      const bool take_local = b == wide_.end() || (a != local.end() && *a < *b);
      const Outer& outer = outers_[take_local ? *a++ : *b++];
      if (outer.box.contains(x, y) && accepts(outer)) return outer.ring;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kWideCells = 16;

  // Chooses columns and rows in proportion to the extent. 100 rings over an extent 4 wide and 1
  // high give ceil(sqrt(400)) = 20 columns and 5 rows. An empty, infinite or single-point extent
  // keeps the one default cell.
  void size_grid() {
    const double width = bounds_.max_x - bounds_.min_x;
    const double height = bounds_.max_y - bounds_.min_y;
    const double target = static_cast<double>(std::max<std::size_t>(outers_.size(), 1));
    if (bounds_.empty() || !std::isfinite(width) || !std::isfinite(height)) return;
    if (width <= 0 && height <= 0) return;
    // A flat extent is cut along its one real direction, which also avoids dividing by a zero
    // height below.
    if (width <= 0 || height <= 0) {
      (width > 0 ? columns_ : rows_) = static_cast<std::size_t>(target);
      return;
    }
    const double columns = std::clamp(std::ceil(std::sqrt(target * width / height)), 1.0, target);
    columns_ = static_cast<std::size_t>(columns);
    rows_ = static_cast<std::size_t>(std::clamp(std::ceil(target / columns), 1.0, target));
  }

  // Boxes and points go through this same non-decreasing mapping, so a point within a box always
  // falls in a cell the box covers. With 5 cells from 0 to 10, 3 falls in cell 1, and 10 would
  // give 5 and is clamped to 4.
  static std::size_t cell(double value, double low, double high, std::size_t count) {
    if (count == 1 || !(high > low)) return 0;
    const double at = std::floor((value - low) / (high - low) * static_cast<double>(count));
    return static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(count - 1)));
  }
  std::size_t column_of(double x) const { return cell(x, bounds_.min_x, bounds_.max_x, columns_); }
  std::size_t row_of(double y) const { return cell(y, bounds_.min_y, bounds_.max_y, rows_); }

  void insert(std::uint32_t rank) {
    const Box& box = outers_[rank].box;
    if (box.empty()) return;
    const std::size_t first_column = column_of(box.min_x), last_column = column_of(box.max_x);
    const std::size_t first_row = row_of(box.min_y), last_row = row_of(box.max_y);
    if ((last_column - first_column + 1) * (last_row - first_row + 1) > kWideCells) {
      wide_.push_back(rank);
      return;
    }
    for (std::size_t row = first_row; row <= last_row; ++row) {
      for (std::size_t column = first_column; column <= last_column; ++column)
        cells_[row * columns_ + column].push_back(rank);
    }
  }

  std::vector<Outer> outers_;  // smallest first
  Box bounds_;
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  std::vector<std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> wide_;
};

OuterIndex index_outer_rings(std::span<const shapefile::Ring> rings) {
  std::vector<Outer> outers;
  std::vector<double> areas;
  for (std::size_t i = 0; i < rings.size(); ++i) {
    if (!rings[i].outer) continue;
    outers.push_back({i, box_of(rings[i].xy)});
    areas.push_back(absolute_area(rings[i].xy));
  }
  std::vector<std::size_t> order(outers.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal areas keep record order, so the earlier ring is tried first.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return areas[a] < areas[b]; });
  std::vector<Outer> smallest_first;
  smallest_first.reserve(outers.size());
  for (std::size_t i : order)
    smallest_first.push_back(outers[i]);
  return OuterIndex(std::move(smallest_first));
}

// For each hole, the outer ring that holds it, if any.
std::vector<std::optional<std::size_t>> holders(std::span<const shapefile::Ring> rings) {
  std::vector<std::optional<std::size_t>> holder(rings.size());
  const OuterIndex index = index_outer_rings(rings);
  for (std::size_t i = 0; i < rings.size(); ++i) {
    const std::vector<double>& hole = rings[i].xy;
    if (rings[i].outer || hole.size() < 2) continue;
    // The first point only picks candidates; contains() goes on to later points when it lies on a
    // candidate's boundary.
    holder[i] = index.smallest(hole[0], hole[1], [&](const Outer& outer) {
      return contains(outer, rings[outer.ring].xy, hole);
    });
  }
  return holder;
}

}  // namespace

// Takes two passes because a hole may stand before its outer ring: the first opens the polygons,
// the second adds the holes. With a hole at 0 held by an outer ring at 1, the result is the single
// polygon 1, 0.
std::vector<std::vector<std::size_t>> nest_rings(std::span<const shapefile::Ring> rings) {
  const std::vector<std::optional<std::size_t>> holder = holders(rings);
  std::vector<std::vector<std::size_t>> nested;
  std::vector<std::size_t> polygon_of(rings.size());
  for (std::size_t i = 0; i < rings.size(); ++i) {
    // A hole without a holder and with no polygon before it opens its own, so that no ring is
    // lost.
    if (rings[i].outer || (!holder[i] && nested.empty())) {
      polygon_of[i] = nested.size();
      nested.push_back({i});
    } else if (!holder[i]) {
      polygon_of[i] = nested.size() - 1;
    }
  }
  for (std::size_t i = 0; i < rings.size(); ++i) {
    // A held hole goes by its holder's polygon; its own entry in polygon_of was never set.
    const std::size_t polygon = polygon_of[holder[i] ? *holder[i] : i];
    // The ring that opened the polygon is already at its front and must not be added twice.
    if (nested[polygon].front() != i) nested[polygon].push_back(i);
  }
  return nested;
}

}  // namespace veltrane::boundary
