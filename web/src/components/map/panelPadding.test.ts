import { describe, expect, it } from 'vitest';
import { paddingOffset, panelPadding } from './panelPadding.ts';

const box = (left: number, top: number, right: number, bottom: number) => ({ left, top, right, bottom });
// The map of a 1480 x 900 window, between the header and the status bar.
const MAP = box(0, 52, 1480, 872);
const DETAIL = box(12, 380, 1066, 800);
const RETRIEVAL = box(1078, 64, 1468, 784);

describe('panelPadding', () => {
  const cases: [string, ReturnType<typeof box>[], { top: number; right: number; bottom: number; left: number }][] = [
    ['no panel', [], { top: 0, right: 0, bottom: 0, left: 0 }],
    ['the detail panel along the bottom', [DETAIL], { top: 0, right: 0, bottom: 516, left: 0 }],
    ['the retrieval panel along the right', [RETRIEVAL], { top: 0, right: 426, bottom: 0, left: 0 }],
    ['both', [DETAIL, RETRIEVAL], { top: 0, right: 426, bottom: 516, left: 0 }],
    ['a panel outside the map', [box(0, 900, 100, 950)], { top: 0, right: 0, bottom: 0, left: 0 }],
    // A short retrieval panel at the top right and the detail panel along the bottom leave the top
    // left clear, not a band between them that the detail panel covers.
    ['a short panel above a wide one', [DETAIL, box(1078, 64, 1468, 300)], { top: 0, right: 426, bottom: 516, left: 0 }],
    // A panel over nearly the whole height leaves LEAST_CLEAR pixels of map in view.
    ['a panel too tall to clear', [box(0, 60, 1480, 872)], { top: 0, right: 0, bottom: 740, left: 0 }],
  ];
  it.each(cases)('%s', (_, panels, expected) => {
    expect(panelPadding(MAP, panels)).toEqual(expected);
  });

  // The search box and the zoom buttons in the top left corner, at 1100 x 700.
  const SMALL_MAP = box(0, 54, 1100, 678);
  const CONTROLS = [box(12, 65, 441, 108), box(452, 67, 480, 126)];
  const controlCases: [string, ReturnType<typeof box>[], { top: number; right: number; bottom: number; left: number }][] = [
    // A tall retrieval panel and the detail panel leave a band along the top: the station lands in
    // it beside the controls, not under them.
    ['a band beside the controls', [box(12, 205, 717, 631), box(728, 67, 1088, 603)], { top: 0, right: 396, bottom: 497, left: 504 }],
    // Beside a tall panel on the right, the station lands below them.
    ['the controls cleared from below', [box(728, 67, 1088, 678)], { top: 96, right: 396, bottom: 0, left: 0 }],
    // A part clear of the controls keeps them out of the reckoning.
    ['the controls outside the clear part', [box(0, 54, 1100, 300)], { top: 270, right: 0, bottom: 0, left: 0 }],
    // A band too narrow beside them stays as the panels leave it.
    ['no room beside them', [box(12, 205, 717, 631), box(540, 67, 1088, 603)], { top: 0, right: 584, bottom: 497, left: 0 }],
  ];
  it.each(controlCases)('%s', (_, panels, expected) => {
    expect(panelPadding(SMALL_MAP, panels, CONTROLS)).toEqual(expected);
  });
});

describe('paddingOffset', () => {
  it('moves the centre into the middle of what the panels leave clear', () => {
    expect(paddingOffset({ top: 0, right: 426, bottom: 516, left: 0 })).toEqual([-213, -258]);
    expect(paddingOffset({ top: 0, right: 0, bottom: 0, left: 0 })).toEqual([0, 0]);
  });
});
