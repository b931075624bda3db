// Command handlers for the fake shell that behave like a small back end: two catalogues that a
// refresh fills from an "upstream" list, station lists, and the HYDAT status.
//
//   const backEnd = fakeBackEnd({ stations: [station("05BB001")], climateStations: [...] });
//   await installFakeShell(page, { commands: backEnd.commands });
//
// Options: `cached` (default false) starts the catalogues filled; `stale` marks them stale;
// `hydat` is the HydatStatus (default: not installed).
//
// The handlers are typed by the back end's own command list (back_end_commands.mjs, written by
// tools/page-types): a name the back end does not have fails at once, and a call without a
// required argument is refused with the back end's text.
import { COMMANDS } from "./back_end_commands.mjs";
import { NULLABLE_STATION_FIELDS } from "./station_fields.mjs";

function missingKeyText(command, key) {
  return `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`;
}

// The handlers, each checked against its command's description.
export function typedCommands(handlers) {
  return Object.fromEntries(
    Object.entries(handlers).map(([command, handler]) => {
      const description = COMMANDS[command];
      if (!description) throw new Error(`the back end has no command ${command}`);
      const required = Object.entries(description.args)
        .filter(([, arg]) => arg.required)
        .map(([key]) => key);
      return [
        command,
        (args, shell) => {
          const missing = required.find((key) => args?.[key] === undefined);
          if (missing !== undefined) throw missingKeyText(command, missing);
          return handler(args, shell);
        },
      ];
    }),
  );
}

// A station with every field that may be null left null, unless `overrides` gives it.
const NO_NULLABLE_FIELDS = Object.fromEntries(NULLABLE_STATION_FIELDS.map((field) => [field, null]));

export function station(stationNumber, overrides = {}) {
  return {
    ...NO_NULLABLE_FIELDS,
    stationNumber,
    name: `STATION ${stationNumber}`,
    province: "AB",
    status: "Active",
    realTime: false,
    rhbn: false,
    longitude: -115.57,
    latitude: 51.17,
    ...overrides,
  };
}

export function climateStation(stnId, overrides = {}) {
  return {
    stnId,
    climateIdentifier: null,
    wmoIdentifier: null,
    tcIdentifier: null,
    name: `CLIMATE ${stnId}`,
    provinceCode: "AB",
    provinceName: "ALBERTA",
    country: "CAN",
    timezone: null,
    elevation: null,
    stationType: null,
    operatorName: null,
    firstDate: null,
    lastDate: null,
    dailyFirstDate: "2000-01-01",
    dailyLastDate: null,
    hourlyFirstDate: null,
    hourlyLastDate: null,
    hasHourlyData: null,
    hasNormalsData: null,
    hasMonthlySummary: null,
    longitude: -114.01,
    latitude: 51.11,
    swobLink: null,
    ...overrides,
  };
}

export const HYDAT_NOT_INSTALLED = {
  installed: false,
  databasePath: null,
  releaseDate: null,
  sha256: null,
  sizeBytes: null,
};

function catalogue(upstream, cached, stale, source) {
  const state = { upstream, loaded: cached ? [...upstream] : [], stale, updated: cached ? "2025-01-01T00:00:00+00:00" : null };
  return {
    state,
    status: () => ({
      stationCount: state.loaded.length,
      lastUpdated: state.updated,
      source,
      stale: state.stale || state.loaded.length === 0,
    }),
    refresh() {
      state.loaded = [...state.upstream];
      state.stale = false;
      state.updated = new Date().toISOString().replace("Z", "+00:00");
      return this.status();
    },
  };
}

// A day of hourly SWOB observations at CALGARY INTL A, up to the hour `now`.
export function swobPreview(now) {
  return {
    stnId: 27211,
    linkedBy: { kind: "climate", value: "3031093" },
    retrievedAt: new Date().toISOString(),
    warning: null,
    points: Array.from({ length: 24 }, (_, i) => ({
      timestamp: new Date(now - (23 - i) * 3_600_000).toISOString(),
      stationName: "CALGARY INTL A",
      airTemperature: 10 + Math.sin(i / 4) * 5,
      airTemperatureUnit: "°C",
      airTemperatureQuality: 100,
      relativeHumidity: 50 + i,
      relativeHumidityUnit: "%",
      precipitation1h: null,
      precipitation1hUnit: null,
      snowDepth: null,
      snowDepthUnit: null,
      source: "ECCC GeoMet SWOB real-time",
    })),
  };
}

export function fakeBackEnd({ stations = [], climateStations = [], cached = false, stale = false, hydat = HYDAT_NOT_INSTALLED } = {}) {
  const hydrometric = catalogue(stations, cached, stale, "ECCC GeoMet");
  const climate = catalogue(climateStations, cached, stale, "ECCC GeoMet climate-stations");
  return {
    hydrometric: hydrometric.state,
    climate: climate.state,
    commands: typedCommands({
      catalog_status: () => hydrometric.status(),
      refresh_station_catalog: () => hydrometric.refresh(),
      list_stations: () => hydrometric.state.loaded,
      climate_catalog_status: () => climate.status(),
      refresh_climate_catalog: () => climate.refresh(),
      list_climate_stations: () => climate.state.loaded,
      hydat_status: () => hydat,
      cancel_job: () => null,
    }),
  };
}
