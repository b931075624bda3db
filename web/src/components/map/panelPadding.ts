// Padding for an eased move, so that the place it ends on stays clear of the panels floating over
// the map (the station details along the bottom, the retrieval set along the right).
import type { PaddingOptions as LibraryPadding } from 'maplibre-gl';

type PaddingOptions = Required<LibraryPadding>;

export const COVERING_PANELS = '.data-panel, .retrieval-float';
// Room left around the place beyond the panels, and the least of the map that stays in view.
const MARGIN = 24;
const LEAST_CLEAR = 80;

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

type Side = keyof PaddingOptions;

// A panel covers the side of the map it leaves the least of when cleared.
function coveredSide(map: Box, panel: Box): [Side, number] | null {
  const overlaps = panel.left < map.right && panel.right > map.left && panel.top < map.bottom && panel.bottom > map.top;
  if (!overlaps) return null;
  const sides: [Side, number][] = [
    ['top', panel.bottom - map.top],
    ['right', map.right - panel.left],
    ['bottom', map.bottom - panel.top],
    ['left', panel.right - map.left],
  ];
  return sides.reduce((best, side) => (side[1] < best[1] ? side : best));
}

// Shrinks a pair of opposite paddings until the map keeps LEAST_CLEAR pixels between them.
function fit(first: number, second: number, size: number): [number, number] {
  const room = size - LEAST_CLEAR;
  if (first + second <= room) return [first, second];
  const scale = Math.max(0, room) / (first + second);
  return [Math.floor(first * scale), Math.floor(second * scale)];
}

export function panelPadding(map: Box, panels: Box[]): PaddingOptions {
  const padding: PaddingOptions = { top: 0, right: 0, bottom: 0, left: 0 };
  for (const panel of panels) {
    const covered = coveredSide(map, panel);
    if (covered !== null) padding[covered[0]] = Math.max(padding[covered[0]], covered[1] + MARGIN);
  }
  [padding.top, padding.bottom] = fit(padding.top, padding.bottom, map.bottom - map.top);
  [padding.left, padding.right] = fit(padding.left, padding.right, map.right - map.left);
  return padding;
}

// As an offset from the container's centre: padding given to a move stays on the map's camera
// for every later move, an offset does not.
export function paddingOffset(padding: PaddingOptions): [number, number] {
  return [(padding.left - padding.right) / 2, (padding.top - padding.bottom) / 2];
}

export function coveringPanelPadding(container: HTMLElement): PaddingOptions {
  const panels = [...document.querySelectorAll(COVERING_PANELS)].map((panel) => panel.getBoundingClientRect());
  return panelPadding(
    container.getBoundingClientRect(),
    panels.filter((box) => box.width > 0 && box.height > 0),
  );
}
