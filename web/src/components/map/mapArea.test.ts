import { describe, expect, it } from 'vitest';
import type { Station } from '../../lib/types.ts';
import { stationFeatures } from './mapArea.ts';

const station = (stationNumber: string, realTime = false) =>
  ({ stationNumber, realTime, longitude: -110, latitude: 52 }) as Station;

describe('stationFeatures', () => {
  const stations = [station('A', true), station('B'), station('C'), station('D')];
  const withBoundary = {
    activeStationId: 'A',
    selectedIds: new Set(['C']),
    insideIds: new Set(['B']),
    boundaryLoaded: true,
  };
  const noBoundary = { ...withBoundary, insideIds: new Set<string>(), boundaryLoaded: false };
  it.each([
    ['active, real-time, outside a boundary', withBoundary, 'A', { active: 1, selected: 0, realTime: 1, inWatershed: 0, dimmed: 1 }],
    ['inside', withBoundary, 'B', { active: 0, selected: 0, realTime: 0, inWatershed: 1, dimmed: 0 }],
    ['selected, outside', withBoundary, 'C', { active: 0, selected: 1, realTime: 0, inWatershed: 0, dimmed: 1 }],
    ['no boundary dims nothing', noBoundary, 'D', { active: 0, selected: 0, realTime: 0, inWatershed: 0, dimmed: 0 }],
  ])('%s', (_name, inputs, id, flags) => {
    const feature = stationFeatures(stations, inputs).features.find((f) => f.properties.stationNumber === id)!;
    expect(feature.properties).toEqual({ stationNumber: id, ...flags });
    expect(feature.geometry.coordinates).toEqual([-110, 52]);
  });
});
