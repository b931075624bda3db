// climate-daily items for the fake GeoMet's station 101, shaped like the service's own.

// The service answers every property the query names; those without a value are null.
export const DAILY_PROPERTIES = [
  "MEAN_TEMPERATURE",
  "MAX_TEMPERATURE",
  "MIN_TEMPERATURE",
  "TOTAL_PRECIPITATION",
  "TOTAL_RAIN",
  "TOTAL_SNOW",
  "SNOW_ON_GROUND",
  "MAX_REL_HUMIDITY",
  "MIN_REL_HUMIDITY",
  "SPEED_MAX_GUST",
  "DIRECTION_MAX_GUST",
  "HEATING_DEGREE_DAYS",
  "COOLING_DEGREE_DAYS",
];

// A day of February 2024 with its mean temperature (null: missing, flagged "M") and a trace of
// precipitation.
export function februaryDay(day, meanTemp) {
  const nulls = Object.fromEntries(DAILY_PROPERTIES.flatMap((name) => [[name, null], [`${name}_FLAG`, null]]));
  return {
    type: "Feature",
    id: `climate-101-${day}`,
    geometry: { type: "Point", coordinates: [-123.125, 49.25] },
    properties: {
      ...nulls,
      STN_ID: 101,
      LOCAL_DATE: `2024-02-0${day} 00:00:00`,
      LOCAL_YEAR: 2024,
      LOCAL_MONTH: 2,
      LOCAL_DAY: day,
      MEAN_TEMPERATURE: meanTemp,
      MEAN_TEMPERATURE_FLAG: meanTemp === null ? "M" : null,
      TOTAL_PRECIPITATION: 0.1,
      TOTAL_PRECIPITATION_FLAG: "T",
    },
  };
}
