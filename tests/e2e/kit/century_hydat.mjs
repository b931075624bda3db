// A HYDAT archive with a century of daily means of one station, 1925 to 2024, written into the
// program's data folder with the sqlite3 command-line tool; for the tests and the benchmarks.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const CENTURY_STATION = "01AA001";
export const FIRST_YEAR = 1925;
export const LAST_YEAR = 2024;
// The days of 1925 to 2024.
export const CENTURY_DAYS = (Date.UTC(LAST_YEAR + 1, 0, 1) - Date.UTC(FIRST_YEAR, 0, 1)) / 86_400_000;

function daysIn(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function dailyTable(table, prefix) {
  const days = [];
  for (let day = 1; day <= 31; day++) days.push(`${prefix}${day}`, `${prefix}_SYMBOL${day}`);
  return `CREATE TABLE ${table} (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, NO_DAYS INTEGER, ${days.join(", ")});`;
}

// Every day of 1925 to 2024 with a discharge, and the range table the coverage reads, in the
// program's data folder under dataDir (its XDG_DATA_HOME being dataDir/data); other stations
// and years when asked.
export function installCenturyHydat(
  dataDir,
  { stations = [CENTURY_STATION], firstYear = FIRST_YEAR, lastYear = LAST_YEAR } = {},
) {
  const folder = path.join(dataDir, "data", "ca.veltrane.app", "hydat");
  fs.mkdirSync(folder, { recursive: true });
  const rows = [];
  for (const station of stations) {
    for (let year = firstYear; year <= lastYear; year++) {
      for (let month = 1; month <= 12; month++) {
        const count = daysIn(year, month);
        const columns = Array.from({ length: count }, (_, i) => `FLOW${i + 1}`);
        const values = Array.from({ length: count }, (_, i) => (50 + 40 * Math.sin(((month - 1) * 30 + i) / 58)).toFixed(3));
        rows.push(
          `INSERT INTO DLY_FLOWS (STATION_NUMBER, YEAR, MONTH, NO_DAYS, ${columns.join(", ")}) VALUES ('${station}', ${year}, ${month}, ${count}, ${values.join(", ")});`,
        );
      }
    }
  }
  const named = stations.map((station, i) => `('${station}', 'BOW RIVER AT BANFF${i ? ` ${i + 1}` : ""}')`);
  const ranges = stations.map(
    (station) => `('${station}', 'Q', 'N', ${firstYear}, ${lastYear}, ${lastYear - firstYear + 1})`,
  );
  const sql = `
    BEGIN;
    CREATE TABLE STATIONS (STATION_NUMBER TEXT, STATION_NAME TEXT);
    INSERT INTO STATIONS VALUES ${named.join(", ")};
    ${dailyTable("DLY_FLOWS", "FLOW")}
    ${dailyTable("DLY_LEVELS", "LEVEL")}
    CREATE TABLE STN_DATA_RANGE (STATION_NUMBER TEXT, DATA_TYPE TEXT, SED_DATA_TYPE TEXT, YEAR_FROM INTEGER, YEAR_TO INTEGER, RECORD_LENGTH INTEGER);
    INSERT INTO STN_DATA_RANGE VALUES ${ranges.join(", ")};
    ${rows.join("\n")}
    COMMIT;
  `;
  execFileSync("sqlite3", [path.join(folder, "Hydat.sqlite3")], { input: sql });
}
