// A small HYDAT archive that a test writes into the program's data folder with the sqlite3
// command-line tool: daily flows and levels of 01AA001 for 1 to 4 March 2025, before the fake
// Water Office's days 5 and 6.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const HYDAT_STATION = "01AA001";

export function appDataDir(shell) {
  return path.join(shell.dataDir, "data", "ca.veltrane.app");
}

// The two daily tables as the archive names them: a row per station and month, a value and a
// symbol column per day.
function dailyTable(table, prefix) {
  const days = [];
  for (let day = 1; day <= 31; day++) days.push(`${prefix}${day}`, `${prefix}_SYMBOL${day}`);
  return `CREATE TABLE ${table} (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, ${days.join(", ")});`;
}

export function installHydat(shell) {
  const folder = path.join(appDataDir(shell), "hydat");
  fs.mkdirSync(folder, { recursive: true });
  const sql = `
    BEGIN;
    ${dailyTable("DLY_FLOWS", "FLOW")}
    ${dailyTable("DLY_LEVELS", "LEVEL")}
    INSERT INTO DLY_FLOWS (STATION_NUMBER, YEAR, MONTH, FLOW1, FLOW2, FLOW_SYMBOL2, FLOW3, FLOW4)
      VALUES ('${HYDAT_STATION}', 2025, 3, 30.5, 31.25, 'B', 32, 3.17300009727478);
    INSERT INTO DLY_LEVELS (STATION_NUMBER, YEAR, MONTH, LEVEL1, LEVEL4)
      VALUES ('${HYDAT_STATION}', 2025, 3, 2.5, 0.1);
    COMMIT;
  `;
  execFileSync("sqlite3", [path.join(folder, "Hydat.sqlite3")], { input: sql });
}
