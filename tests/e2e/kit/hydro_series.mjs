// A fake back end's hydrometric series for the page tests and benchmarks: HYDAT installed,
// daily means as a smooth yearly wave, and a recent hourly preview.
import { fakeBackEnd } from "./fake_back_end.mjs";

export const HYDAT = {
  installed: true,
  databasePath: "/data/Hydat.sqlite3",
  releaseDate: "2024-01-18",
  sha256: "ab".repeat(32),
  sizeBytes: 1_000_000,
};
export const DAY_MS = 86_400_000;

export function hydroPoint(ms, { discharge = null, level = null, source = "HYDAT" } = {}) {
  return {
    timestamp: new Date(ms).toISOString().replace(".000Z", "Z"),
    localTimestamp: null,
    discharge,
    level,
    dischargeSymbol: null,
    levelSymbol: null,
    provisional: false,
    source,
  };
}

// Daily means from a start date, a smooth yearly wave.
export function dailySeries(stationNumber, start, days, { level = false } = {}) {
  const first = Date.parse(`${start}T00:00:00Z`);
  const points = Array.from({ length: days }, (_, i) => {
    const value = Math.round((20 + 15 * Math.sin((i / 365) * 2 * Math.PI)) * 1000) / 1000;
    return hydroPoint(first + i * DAY_MS, level ? { level: value / 10 } : { discharge: value });
  });
  return { stationNumber, points, source: "HYDAT" };
}

export function hourlyPreview(stationNumber, hours, { level = false } = {}) {
  const now = Date.now() - 600_000;
  const points = Array.from({ length: hours }, (_, i) =>
    hydroPoint(now - (hours - 1 - i) * 3_600_000, {
      discharge: level ? null : 40 + i / 10,
      level: 1.2 + i / 100,
      source: "ECCC GeoMet real-time",
    }),
  );
  return { stationNumber, points, retrievedAt: new Date().toISOString() };
}

export function hydroBackEnd({ stations, series, coverage, preview }) {
  const backEnd = fakeBackEnd({ stations, cached: true, hydat: HYDAT });
  Object.assign(backEnd.commands, {
    station_coverage: ({ stationNumber }) => coverage[stationNumber],
    query_series: ({ request }) => [series(request)],
    station_preview: ({ stationNumber, resolution, days }) => preview(stationNumber, resolution, days),
  });
  return backEnd;
}
