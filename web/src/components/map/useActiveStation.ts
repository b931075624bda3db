// The camera follows the active station: it eases there when a station is activated (or focused
// again), lands it in the part of the map the panels leave clear, and moves it out from under a
// panel that opens or grows later.
import type * as maplibregl from 'maplibre-gl';
import { useEffect, type RefObject } from 'react';
import type { Station } from '../../lib/types.ts';
import { coveringPanelPadding, paddingOffset, underPanel, watchCoveringPanels } from './panelPadding.ts';

export function useActiveStation(
  mapRef: RefObject<maplibregl.Map | null>,
  container: RefObject<HTMLDivElement | null>,
  stations: Station[],
  activeStationId: string | null,
  focusNonce: number,
) {
  useEffect(() => {
    const map = mapRef.current;
    const station = stations.find((candidate) => candidate.stationNumber === activeStationId);
    const element = container.current;
    if (!map || !station || !element) return;
    const place: [number, number] = [station.longitude, station.latitude];
    // The station's place on the canvas, for whoever checks it lies clear of the panels.
    // A panel that changed during an eased move is looked at again when the move ends, once.
    let recheck = false;
    const covered = () => {
      const point = map.project(place);
      return underPanel(element, point.x, point.y);
    };
    const report = (event: maplibregl.MapLibreEvent<unknown>) => {
      const point = map.project(place);
      element.dataset.activeX = String(Math.round(point.x));
      element.dataset.activeY = String(Math.round(point.y));
      const byHand = (event as { originalEvent?: unknown }).originalEvent !== undefined;
      if (recheck && !byHand && covered()) ease(map.getZoom());
      recheck = false;
    };
    const ease = (zoom: number) =>
      map.easeTo({ center: place, zoom, duration: 700, offset: paddingOffset(coveringPanelPadding(map.getContainer())) });
    map.resize();
    // The detail panel opens with the activation: the station lands in the part it leaves clear.
    ease(Math.max(map.getZoom(), 9));
    map.on('moveend', report);
    // A panel that opens or grows later moves the station out from under it.
    const shell = element.closest('.app-shell') ?? document.body;
    const stop = watchCoveringPanels(shell as HTMLElement, () => {
      if (map.isMoving()) recheck = true;
      else if (covered()) ease(map.getZoom());
    });
    return () => {
      stop();
      map.off('moveend', report);
      delete element.dataset.activeX;
      delete element.dataset.activeY;
    };
  }, [activeStationId, focusNonce, stations, mapRef, container]);
}
