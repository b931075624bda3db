/*
 * Pairs plain structs with tables that tell the JSON decoder which key fills which member and
 * whether it may be missing. The tables nest: a collection leads to its features, and a feature to
 * its properties and geometry. The structs hold no checks of their own, so how strict an envelope
 * is depends on its table and member types. A member added to a struct is not decoded until its
 * table lists it.
 */
#pragma once

// The two envelopes of GeoMet item answers. The strict one needs a point of exactly two numbers
// on every feature, so one feature without it fails the whole answer; the flexible one allows a
// missing geometry and any count of numbers. Both keep the answer's links for paging.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace veltrane::geomet {

// Both texts are required by the table below, so a link without an href does not decode;
// next_link_of_value, which works on a JSON value, passes over such a link instead.
struct Link {
  std::string rel;
  std::string href;
  bool operator==(const Link&) const = default;
};

// Longitude, then latitude.
struct Geometry {
  std::array<double, 2> coordinates{};
  bool operator==(const Geometry&) const = default;
};

// For a point: longitude, latitude, then any further number such as an elevation.
struct FlexibleGeometry {
  // May be empty or hold a single number, so check the size before indexing.
  std::vector<double> coordinates;
  bool operator==(const FlexibleGeometry&) const = default;
};

template <class P>
struct Feature {
  P properties{};
  Geometry geometry;
  bool operator==(const Feature&) const = default;
};

template <class P>
struct FlexibleFeature {
  P properties{};
  // None when the feature came without a geometry, which is distinct from a geometry whose list of
  // coordinates is empty.
  std::optional<FlexibleGeometry> geometry;
  bool operator==(const FlexibleFeature&) const = default;
};

template <class P>
struct FeatureCollection {
  std::vector<Feature<P>> features;
  std::vector<Link> links;
  bool operator==(const FeatureCollection&) const = default;
};

template <class P>
struct FlexibleFeatureCollection {
  std::vector<FlexibleFeature<P>> features;
  std::vector<Link> links;
  bool operator==(const FlexibleFeatureCollection&) const = default;
};

}  // namespace veltrane::geomet

namespace veltrane::json {

template <>
struct RecordTraits<geomet::Link> {
  using L = geomet::Link;
  static constexpr std::string_view name = "Link";
  static constexpr std::array fields = {field<&L::rel>("rel", Presence::required),
                                        field<&L::href>("href", Presence::required)};
};

template <>
struct RecordTraits<geomet::Geometry> {
  using G = geomet::Geometry;
  static constexpr std::string_view name = "Geometry";
  // The fixed length makes the decoder refuse any other count: [-75.7, 45.4] is accepted, but
  // [-75.7, 45.4, 70] is not, although FlexibleGeometry would take it.
  static constexpr std::array fields = {
      field<&G::coordinates, codec::FixedArray<codec::F64, 2>>("coordinates", Presence::required)};
};

template <>
struct RecordTraits<geomet::FlexibleGeometry> {
  using G = geomet::FlexibleGeometry;
  static constexpr std::string_view name = "FlexibleGeometry";
  // A geometry object without this key still decodes and leaves the list empty.
  static constexpr std::array fields = {field<&G::coordinates>("coordinates", Presence::defaulted)};
};

// Applies only when P is itself a Record, since its properties are decoded through P's own table.
template <Record P>
struct RecordTraits<geomet::Feature<P>> {
  using F = geomet::Feature<P>;
  static constexpr std::string_view name = "Feature";
  static constexpr std::array fields = {field<&F::properties>("properties", Presence::required),
                                        field<&F::geometry>("geometry", Presence::required)};
};

template <Record P>
struct RecordTraits<geomet::FlexibleFeature<P>> {
  using F = geomet::FlexibleFeature<P>;
  static constexpr std::string_view name = "FlexibleFeature";
  static constexpr std::array fields = {field<&F::properties>("properties", Presence::required),
                                        field<&F::geometry>("geometry", Presence::defaulted)};
};

template <Record P>
struct RecordTraits<geomet::FeatureCollection<P>> {
  using C = geomet::FeatureCollection<P>;
  static constexpr std::string_view name = "FeatureCollection";
  // Required, so that an object without features, such as an error reply, fails instead of passing
  // for an empty page.
  static constexpr std::array fields = {field<&C::features>("features", Presence::required),
                                        field<&C::links>("links", Presence::defaulted)};
};

template <Record P>
struct RecordTraits<geomet::FlexibleFeatureCollection<P>> {
  using C = geomet::FlexibleFeatureCollection<P>;
  static constexpr std::string_view name = "FlexibleFeatureCollection";
  static constexpr std::array fields = {field<&C::features>("features", Presence::required),
                                        field<&C::links>("links", Presence::defaulted)};
};

}  // namespace veltrane::json
