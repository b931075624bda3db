// The version written once, in project(VERSION) of the top-level CMakeLists.txt, for the page's
// build and the JavaScript tests.
import { readFileSync } from "node:fs";

const cmakeLists = new URL("../CMakeLists.txt", import.meta.url);

export function projectVersion() {
  const text = readFileSync(cmakeLists, "utf8");
  const match = /^project\(\s*\S+\s+VERSION\s+([0-9.]+)/m.exec(text);
  if (!match) throw new Error(`no project(<name> VERSION x.y.z) line in ${cmakeLists.pathname}`);
  return match[1];
}

