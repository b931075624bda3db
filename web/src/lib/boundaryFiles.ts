// Which of several boundary files to read: a shapefile's main file before GeoJSON, GeoPackage and
// ZIP, and its companions last. The open dialog offers no ".prj", so there it ranks with any
// other name.
const RANKS: [number, string[]][] = [
  [0, ['.shp']],
  [1, ['.geojson', '.json']],
  [2, ['.gpkg']],
  [3, ['.zip']],
  [4, ['.dbf', '.shx', '.prj']],
];

export interface RankOptions {
  dialog?: boolean;
}

export function boundaryFileRank(path: string, { dialog = false }: RankOptions = {}): number {
  const lower = path.toLowerCase();
  if (dialog && lower.endsWith('.prj')) return 5;
  for (const [rank, endings] of RANKS) {
    if (endings.some((ending) => lower.endsWith(ending))) return rank;
  }
  return 5;
}

// The first path of the best rank; equal ranks keep the given order.
export function pickBoundaryFile(paths: string[], options: RankOptions = {}): string | null {
  let best: string | null = null;
  for (const path of paths) {
    if (best === null || boundaryFileRank(path, options) < boundaryFileRank(best, options)) best = path;
  }
  return best;
}
