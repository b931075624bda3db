// Generated from the back end's record descriptions by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// The station fields that may be null, in the record's order.
export const NULLABLE_STATION_FIELDS = [
  "contributor",
  "verticalDatum",
  "drainageAreaGross",
  "drainageAreaEffective",
];
