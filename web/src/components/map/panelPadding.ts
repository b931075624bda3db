// Padding for an eased move, so that the place it ends on stays clear of the panels floating over
// the map (the station details along the bottom, the retrieval set along the right) and of the
// search box and zoom buttons in its top left corner.
import type { PaddingOptions as LibraryPadding } from 'maplibre-gl';
import { cssZoomOf } from '../../lib/cssZoom.ts';

type PaddingOptions = Required<LibraryPadding>;

const COVERING_PANELS = '.data-panel, .retrieval-float';
// A move is never made for these alone (the search's list opens and closes as one types), but a
// moved station lands clear of them.
const CORNER_CONTROLS = '.station-search-overlay, .maplibregl-ctrl-top-left .maplibregl-ctrl';
const COVERING = `${COVERING_PANELS}, ${CORNER_CONTROLS}`;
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

const SIDES: Side[] = ['top', 'right', 'bottom', 'left'];

function overlaps(map: Box, panel: Box): boolean {
  return panel.left < map.right && panel.right > map.left && panel.top < map.bottom && panel.bottom > map.top;
}

// How much of the map clearing a panel by moving away from one side of it takes.
function sideCover(map: Box, panel: Box, side: Side): number {
  if (side === 'top') return panel.bottom - map.top;
  if (side === 'right') return map.right - panel.left;
  if (side === 'bottom') return map.bottom - panel.top;
  return panel.right - map.left;
}

// Every way of clearing the panels, one side each: the padding that leaves the largest rectangle of
// map, so a short panel at the top right and a wide one along the bottom leave the top left clear.
function bestPadding(map: Box, panels: Box[]): PaddingOptions | null {
  const width = map.right - map.left;
  const height = map.bottom - map.top;
  let best: PaddingOptions | null = null;
  let bestArea = -1;
  const choose = (index: number, padding: PaddingOptions) => {
    if (index === panels.length) {
      const clearWidth = width - padding.left - padding.right;
      const clearHeight = height - padding.top - padding.bottom;
      if (clearWidth < LEAST_CLEAR || clearHeight < LEAST_CLEAR) return;
      if (clearWidth * clearHeight > bestArea) {
        bestArea = clearWidth * clearHeight;
        best = padding;
      }
      return;
    }
    for (const side of SIDES) {
      const next = { ...padding };
      next[side] = Math.max(next[side], sideCover(map, panels[index]!, side) + MARGIN);
      choose(index + 1, next);
    }
  };
  choose(0, { top: 0, right: 0, bottom: 0, left: 0 });
  return best;
}

// A panel covers the side of the map it leaves the least of when cleared.
function coveredSide(map: Box, panel: Box): [Side, number] {
  return SIDES.map((side): [Side, number] => [side, sideCover(map, panel, side)]).reduce((least, side) =>
    side[1] < least[1] ? side : least,
  );
}

// Shrinks a pair of opposite paddings until the map keeps LEAST_CLEAR pixels between them.
function fit(first: number, second: number, size: number): [number, number] {
  const room = size - LEAST_CLEAR;
  if (first + second <= room) return [first, second];
  const scale = Math.max(0, room) / (first + second);
  return [Math.floor(first * scale), Math.floor(second * scale)];
}

function clearOfPanels(map: Box, panels: Box[]): PaddingOptions {
  const covering = panels.filter((panel) => overlaps(map, panel));
  const best = bestPadding(map, covering);
  if (best !== null) return best;
  // No way leaves enough map: each panel clears its nearest side, shrunk to what the map holds.
  const padding: PaddingOptions = { top: 0, right: 0, bottom: 0, left: 0 };
  for (const panel of covering) {
    const [side, cover] = coveredSide(map, panel);
    padding[side] = Math.max(padding[side], cover + MARGIN);
  }
  [padding.top, padding.bottom] = fit(padding.top, padding.bottom, map.bottom - map.top);
  [padding.left, padding.right] = fit(padding.left, padding.right, map.right - map.left);
  return padding;
}

// The panels choose the part of the map that stays clear; the controls over that part (the search
// box, the zoom buttons) then take their share of it, where enough of it is left.
export function panelPadding(map: Box, panels: Box[], controls: Box[] = []): PaddingOptions {
  const padding = clearOfPanels(map, panels);
  const clear = {
    left: map.left + padding.left,
    top: map.top + padding.top,
    right: map.right - padding.right,
    bottom: map.bottom - padding.bottom,
  };
  const around = bestPadding(
    clear,
    controls.filter((control) => overlaps(clear, control)),
  );
  if (around === null) return padding;
  for (const side of SIDES) padding[side] += around[side];
  return padding;
}

// As an offset from the container's centre: padding given to a move stays on the map's camera
// for every later move, an offset does not.
export function paddingOffset(padding: PaddingOptions): [number, number] {
  return [(padding.left - padding.right) / 2, (padding.top - padding.bottom) / 2];
}

// A client rectangle in the page's own pixels.
function inPagePixels(box: DOMRect, zoom: number): Box {
  return { left: box.left / zoom, top: box.top / zoom, right: box.right / zoom, bottom: box.bottom / zoom };
}

// The boxes under `selector` that are drawn, in the page's own pixels.
function shownBoxes(selector: string, zoom: number): Box[] {
  const boxes = [...document.querySelectorAll(selector)].map((element) => element.getBoundingClientRect());
  return boxes.filter((box) => box.width > 0 && box.height > 0).map((box) => inPagePixels(box, zoom));
}

export function coveringPanelPadding(container: HTMLElement): PaddingOptions {
  const zoom = cssZoomOf(container);
  return panelPadding(
    inPagePixels(container.getBoundingClientRect(), zoom),
    shownBoxes(COVERING_PANELS, zoom),
    shownBoxes(CORNER_CONTROLS, zoom),
  );
}

// Whether a point of the container lies in the part the panels and the corner's controls leave
// clear, MARGIN inside the container's bare edges: where a move puts the active station.
export function inClearPart(container: HTMLElement, x: number, y: number): boolean {
  const padding = coveringPanelPadding(container);
  const zoom = cssZoomOf(container);
  const box = container.getBoundingClientRect();
  const [width, height] = [box.width / zoom, box.height / zoom];
  return (
    x >= Math.max(padding.left, MARGIN) &&
    x <= width - Math.max(padding.right, MARGIN) &&
    y >= Math.max(padding.top, MARGIN) &&
    y <= height - Math.max(padding.bottom, MARGIN)
  );
}

// Whether a point of the container lies under one of the covering panels or the corner's controls.
export function underPanel(container: HTMLElement, x: number, y: number): boolean {
  const zoom = cssZoomOf(container);
  const origin = inPagePixels(container.getBoundingClientRect(), zoom);
  const point = { x: origin.left + x, y: origin.top + y };
  return shownBoxes(COVERING, zoom).some(
    (box) => point.x >= box.left && point.x <= box.right && point.y >= box.top && point.y <= box.bottom,
  );
}

// Calls back when a covering panel comes, goes or changes its size: the detail panel opens after
// the station's move began, and the retrieval panel grows as its answers arrive.
export function watchCoveringPanels(root: HTMLElement, onChange: () => void): () => void {
  let key = '';
  const check = () => {
    const next = [...document.querySelectorAll(COVERING_PANELS)]
      .map((panel) => {
        const box = panel.getBoundingClientRect();
        return `${Math.round(box.left)},${Math.round(box.top)},${Math.round(box.width)},${Math.round(box.height)}`;
      })
      .join(';');
    if (next === key) return;
    key = next;
    onChange();
  };
  const resized = new ResizeObserver(check);
  // Most changes under the root (a tooltip's text, a search row) leave the panels as they are;
  // only a panel that came or went is worth a measure.
  let observed: Element[] = [];
  const observePanels = () => {
    const panels = [...document.querySelectorAll(COVERING_PANELS)];
    if (panels.length === observed.length && panels.every((panel, i) => panel === observed[i])) return false;
    resized.disconnect();
    for (const panel of panels) resized.observe(panel);
    observed = panels;
    return true;
  };
  const mutated = new MutationObserver(() => {
    if (observePanels()) check();
  });
  mutated.observe(root, { childList: true, subtree: true });
  observePanels();
  check();
  return () => {
    resized.disconnect();
    mutated.disconnect();
  };
}
