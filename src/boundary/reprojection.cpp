#include "boundary/reprojection.hpp"

#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/blocking.hpp"

namespace veltrane::boundary {
namespace {

struct ContextDeleter {
  void operator()(PJ_CONTEXT* context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
  void operator()(PJ* object) const { proj_destroy(object); }
};
struct StringListDeleter {
  void operator()(char** list) const { proj_string_list_destroy(list); }
};
using ContextHandle = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using ObjectHandle = std::unique_ptr<PJ, ObjectDeleter>;
using StringList = std::unique_ptr<char*, StringListDeleter>;

constexpr std::string_view kOutsideValidArea =
    "Could not reproject watershed coordinates to WGS84. The projection may be unsupported or the "
    "geometry is outside its valid area.";

AppError transform_failure(const std::string& message) {
  return AppError::invalid_input("Could not reproject watershed coordinates to WGS84 (" + message +
                                 ").");
}

}  // namespace

struct Projection::State {
  // Declared first so that it is destroyed last: every PJ object belongs to it.
  ContextHandle context;
  ObjectHandle crs;
  // PROJ tells why a call failed through its log, which this state collects.
  std::string last_message;

  PJ_CONTEXT* ctx() const { return context.get(); }

  static void record(void* state, int level, const char* message) {
    if (level <= PJ_LOG_ERROR && message != nullptr) {
      static_cast<State*>(state)->last_message = message;
    }
  }

  // PROJ's reason for the last failure, or `otherwise` when it gave none.
  std::string reason(std::string_view otherwise) const {
    if (!last_message.empty()) return last_message;
    return std::string(otherwise);
  }
};

Projection::Projection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Projection::Projection(Projection&&) noexcept = default;
Projection& Projection::operator=(Projection&&) noexcept = default;
Projection::~Projection() = default;

namespace {

Expected<std::unique_ptr<Projection::State>, ProjectionError> new_state() {
  auto state = std::make_unique<Projection::State>();
  state->context.reset(proj_context_create());
  if (!state->context) {
    return unexpected(
        ProjectionError{ProjectionError::Kind::unsupported, "PROJ could not create a context"});
  }
  proj_context_set_enable_network(state->ctx(), 0);
  proj_log_func(state->ctx(), state.get(), &Projection::State::record);
  return state;
}

}  // namespace

ProjectionResult projection_from_epsg(std::uint16_t code) {
  VELTRANE_ASSIGN(auto state, new_state());
  const std::string text = std::to_string(code);
  state->crs.reset(
      proj_create_from_database(state->ctx(), "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (!state->crs) {
    return unexpected(ProjectionError{ProjectionError::Kind::unsupported,
                                      state->reason("crs not found: EPSG:" + text)});
  }
  return Projection(std::move(state));
}

ProjectionResult projection_from_wkt(std::string_view wkt) {
  VELTRANE_ASSIGN(auto state, new_state());
  const std::string text(wkt);
  char** raw_warnings = nullptr;
  char** raw_errors = nullptr;
  state->crs.reset(
      proj_create_from_wkt(state->ctx(), text.c_str(), nullptr, &raw_warnings, &raw_errors));
  const StringList warnings(raw_warnings);
  const StringList errors(raw_errors);
  if (!state->crs) {
    std::string message = errors && errors.get()[0] != nullptr
                              ? std::string(errors.get()[0])
                              : state->reason("the text is not WKT");
    return unexpected(ProjectionError{ProjectionError::Kind::unreadable, std::move(message)});
  }
  if (!proj_is_crs(state->crs.get())) {
    return unexpected(ProjectionError{ProjectionError::Kind::unsupported,
                                      "the WKT does not describe a coordinate reference system"});
  }
  return Projection(std::move(state));
}

namespace {

// The geographic system the source is, or stands for: a bound system (WKT with TOWGS84) stands
// for its source, a compound one for its first part. Null for any other. `parts` owns what is
// found on the way.
const PJ* geographic_system(const Projection::State& state, std::vector<ObjectHandle>& parts) {
  const PJ* crs = state.crs.get();
  while (crs != nullptr) {
    switch (proj_get_type(crs)) {
      case PJ_TYPE_GEOGRAPHIC_CRS:
      case PJ_TYPE_GEOGRAPHIC_2D_CRS:
      case PJ_TYPE_GEOGRAPHIC_3D_CRS:
        return crs;
      case PJ_TYPE_BOUND_CRS:
        parts.emplace_back(proj_get_source_crs(state.ctx(), crs));
        break;
      case PJ_TYPE_COMPOUND_CRS:
        parts.emplace_back(proj_crs_get_sub_crs(state.ctx(), crs, 0));
        break;
      default:
        return nullptr;
    }
    crs = parts.back().get();
  }
  return nullptr;
}

// Whether PROJ's name for the datum is WGS 84 or NAD83, as an ensemble or any realisation. PROJ
// gives EPSG's names, also for a .prj's ESRI ones (D_North_American_1983_CSRS is "NAD83 Canadian
// Spatial Reference System"); EPSG groups no NAD83 realisations, so the name is what tells.
bool is_wgs84_or_nad83_datum(std::string_view name) {
  constexpr std::array<std::string_view, 4> kFamilies = {"World Geodetic System 1984",
                                                         "North American Datum 1983",
                                                         "North American Datum of 1983", "NAD83"};
  return std::ranges::any_of(kFamilies,
                             [&](std::string_view family) { return name.starts_with(family); });
}

}  // namespace

bool is_geographic_projection(const Projection& projection) {
  std::vector<ObjectHandle> parts;
  return geographic_system(*projection.state_, parts) != nullptr;
}

bool is_taken_as_wgs84(const Projection& projection) {
  const Projection::State& state = *projection.state_;
  std::vector<ObjectHandle> parts;
  const PJ* geographic = geographic_system(state, parts);
  if (geographic == nullptr) return false;
  // The datum of an ensemble too (WGS 84 is one), as a datum standing for it.
  const ObjectHandle datum(proj_crs_get_datum_forced(state.ctx(), geographic));
  const char* name = datum ? proj_get_name(datum.get()) : nullptr;
  return name != nullptr && is_wgs84_or_nad83_datum(name);
}

namespace {

// The operation from the source to WGS 84, longitude first and in degrees.
Result<ObjectHandle> operation_to_wgs84(Projection::State& state) {
  state.last_message.clear();
  const ObjectHandle target(
      proj_create_from_database(state.ctx(), "EPSG", "4326", PJ_CATEGORY_CRS, 0, nullptr));
  if (!target) {
    return unexpected(AppError::invalid_input("Could not initialize WGS84 projection: " +
                                              state.reason("EPSG:4326 is not in PROJ's database")));
  }
  ObjectHandle operation(
      proj_create_crs_to_crs_from_pj(state.ctx(), state.crs.get(), target.get(), nullptr, nullptr));
  if (operation) operation.reset(proj_normalize_for_visualization(state.ctx(), operation.get()));
  if (!operation) {
    return unexpected(transform_failure(state.reason("no operation to WGS 84 is known")));
  }
  return operation;
}

// Why the position failed: its transformation, repeated alone, tells PROJ's error from an answer
// that is merely not finite.
AppError position_failure(const Projection::State& state, PJ* operation, double x, double y) {
  proj_errno_reset(operation);
  proj_trans(operation, PJ_FWD, proj_coord(x, y, 0, HUGE_VAL));
  if (const int code = proj_errno(operation); code != 0) {
    return transform_failure(proj_context_errno_string(state.ctx(), code));
  }
  return AppError::invalid_input(std::string(kOutsideValidArea));
}

// Converts the x and y of `count` positions `stride` numbers apart, in place; the height is
// always 0.
void transform(PJ* operation, double* first, std::size_t stride, std::size_t count) {
  const std::size_t step = stride * sizeof(double);
  proj_trans_generic(operation, PJ_FWD, first, step, count, first + 1, step, count, nullptr, 0, 0,
                     nullptr, 0, 0);
}

// A run of positions of one line: one thread's share, or part of it.
struct Slice {
  Positions* positions = nullptr;
  std::size_t first = 0;
  std::size_t count = 0;
};

void transform(PJ* operation, const Slice& slice) {
  Positions& positions = *slice.positions;
  if (const std::size_t stride = positions.stride(); stride >= 2) {
    transform(operation, positions.numbers().data() + slice.first * stride, stride, slice.count);
    return;
  }
  // Counts differ: each position with two numbers or more on its own.
  double* numbers = positions.numbers().data();
  for (std::size_t i = slice.first; i < slice.first + slice.count; ++i) {
    const std::span<const double> position = positions[i];
    if (position.size() >= 2) {
      transform(operation, numbers + (position.data() - positions.numbers().data()), 2, 1);
    }
  }
}

// The positions of every line cut into `parts` shares of about the same number of positions.
std::vector<std::vector<Slice>> share_out(const std::vector<Positions*>& lines,
                                          std::size_t positions, std::size_t parts) {
  std::vector<std::vector<Slice>> shares(parts);
  const std::size_t each = (positions + parts - 1) / parts;
  std::size_t share = 0;
  std::size_t room = parts > 1 ? each : SIZE_MAX;
  for (Positions* line : lines) {
    std::size_t first = 0;
    while (first < line->size()) {
      const std::size_t count = std::min(room, line->size() - first);
      shares[share].push_back({line, first, count});
      first += count;
      room -= count;
      if (room == 0) {
        ++share;
        // The last share takes whatever is left.
        room = share + 1 < parts ? each : SIZE_MAX;
      }
    }
  }
  return shares;
}

// A copy of the operation in a PROJ context of its own, for a thread of its own: PROJ objects
// are not to be shared between threads.
struct ThreadOperation {
  ContextHandle context;
  ObjectHandle operation;
};

// Copies for up to `wanted` more threads; fewer when PROJ cannot make them.
std::vector<ThreadOperation> thread_operations(PJ* operation, std::size_t wanted) {
  std::vector<ThreadOperation> copies;
  copies.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) {
    ThreadOperation copy;
    copy.context.reset(proj_context_create());
    if (!copy.context) break;
    proj_context_set_enable_network(copy.context.get(), 0);
    copy.operation.reset(proj_clone(copy.context.get(), operation));
    if (!copy.operation) break;
    copies.push_back(std::move(copy));
  }
  return copies;
}

// Converts every line, across cores when they are long enough to be worth it.
void transform_all(PJ* operation, const std::vector<Positions*>& lines, std::size_t positions,
                   std::size_t smallest_share) {
  const std::size_t wanted = parallel_parts(positions, smallest_share);
  const std::vector<ThreadOperation> copies = thread_operations(operation, wanted - 1);
  const std::vector<std::vector<Slice>> shares = share_out(lines, positions, copies.size() + 1);
  run_parts(shares.size(), [&](std::size_t part) {
    PJ* own = part == 0 ? operation : copies[part - 1].operation.get();
    for (const Slice& slice : shares[part])
      transform(own, slice);
  });
}

// The first position whose converted x or y is not finite, or none.
std::optional<std::size_t> first_unfinished(const Positions& positions) {
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::span<const double> position = positions[i];
    if (position.size() >= 2 && !(std::isfinite(position[0]) && std::isfinite(position[1]))) {
      return i;
    }
  }
  return std::nullopt;
}

void restore(const std::vector<Positions*>& lines, const std::vector<double>& original) {
  auto from = original.begin();
  for (Positions* positions : lines) {
    const std::span<double> numbers = positions->numbers();
    std::copy_n(from, numbers.size(), numbers.begin());
    from += static_cast<std::ptrdiff_t>(numbers.size());
  }
}

}  // namespace

Status reproject_features_to_wgs84(std::vector<Feature>& features, const Projection& source,
                                   std::size_t smallest_share) {
  Projection::State& state = *source.state_;
  VELTRANE_ASSIGN(ObjectHandle operation, operation_to_wgs84(state));

  std::vector<Positions*> lines;
  std::size_t total = 0;
  std::size_t positions_count = 0;
  for (Feature& feature : features) {
    if (!feature.geometry) continue;
    for_each_line(*feature.geometry, [&](Positions& positions) {
      lines.push_back(&positions);
      total += positions.numbers().size();
      positions_count += positions.size();
    });
  }
  // The numbers as they were, so that a failure leaves every position unchanged.
  std::vector<double> original;
  original.reserve(total);
  for (const Positions* positions : lines)
    original.insert(original.end(), positions->numbers().begin(), positions->numbers().end());

  transform_all(operation.get(), lines, positions_count, smallest_share);
  std::size_t offset = 0;
  for (Positions* positions : lines) {
    if (const auto failed = first_unfinished(*positions)) {
      const std::size_t at = offset + static_cast<std::size_t>((*positions)[*failed].data() -
                                                               positions->numbers().data());
      const AppError error =
          position_failure(state, operation.get(), original[at], original[at + 1]);
      restore(lines, original);
      return unexpected(error);
    }
    offset += positions->numbers().size();
  }
  return Ok{};
}

}  // namespace veltrane::boundary
