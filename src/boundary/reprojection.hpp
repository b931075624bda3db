#pragma once

// Source coordinate reference systems, from an EPSG code of PROJ's database or from WKT text, and
// the conversion of boundary features from them to WGS 84 longitude and latitude in degrees.
// PROJ never reaches the network here, and no PROJ string is built from a file's text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/geojson.hpp"
#include "core/app_error.hpp"

namespace veltrane::boundary {

// Why no source system was built: the WKT could not be read, or PROJ has nothing it can use.
struct ProjectionError {
  enum class Kind { unreadable, unsupported };
  Kind kind = Kind::unsupported;
  std::string message;  // PROJ's own words where it gave any
};

class Projection;
using ProjectionResult = Expected<Projection, ProjectionError>;

ProjectionResult projection_from_epsg(std::uint16_t code);
ProjectionResult projection_from_wkt(std::string_view wkt);

// True for a geographic system (longitude and latitude), whatever its datum.
bool is_geographic_projection(const Projection& projection);

// True for longitude and latitude on WGS 84 or on NAD83 (any realisation), which are used as
// they stand: in Canada the two lie about a metre apart, within a boundary's own precision.
// Every other system, an older datum such as NAD27 included, is converted.
bool is_taken_as_wgs84(const Projection& projection);

// Positions per thread below which a conversion uses no more threads: a thread and its PROJ
// context cost about what converting these takes.
inline constexpr std::size_t kPositionsPerThread = 100'000;

// Converts every position with two numbers or more, in place; further numbers stay as they are.
// On failure nothing is changed. Long lines are converted across cores, in shares of at least
// `smallest_share` positions, each thread with a PROJ context of its own.
Status reproject_features_to_wgs84(std::vector<Feature>& features, const Projection& source,
                                   std::size_t smallest_share = kPositionsPerThread);

// A coordinate reference system with a PROJ context of its own, so that loads share nothing.
class Projection {
 public:
  Projection(Projection&&) noexcept;
  Projection& operator=(Projection&&) noexcept;
  ~Projection();

  // PROJ's context and system, defined where they are used.
  struct State;

 private:
  explicit Projection(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;

  friend ProjectionResult projection_from_epsg(std::uint16_t code);
  friend ProjectionResult projection_from_wkt(std::string_view wkt);
  friend bool is_geographic_projection(const Projection& projection);
  friend bool is_taken_as_wgs84(const Projection& projection);
  friend Status reproject_features_to_wgs84(std::vector<Feature>& features,
                                            const Projection& source, std::size_t smallest_share);
};

}  // namespace veltrane::boundary
