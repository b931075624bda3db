// The camera follows the active station: it eases there when a station is activated (or focused
// again), lands it in the part of the map the panels leave clear, moves it out from under a
// panel that opens or grows later, and back into the clear part when the window's new size has
// pushed it out (the map keeps its centre, so a shorter window brings the top edge down onto it).
import type * as maplibregl from 'maplibre-gl';
import { useEffect, type RefObject } from 'react';
import type { Station } from '../../lib/types.ts';
import { coveringPanelPadding, inClearPart, paddingOffset, underPanel, watchCoveringPanels } from './panelPadding.ts';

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
    // Whether the last move left the station in the clear part: a station moved away by hand
    // stays where it was put when the window's size changes.
    let placed = false;
    const covered = () => {
      const point = map.project(place);
      return underPanel(element, point.x, point.y);
    };
    const clear = () => {
      const point = map.project(place);
      return inClearPart(element, point.x, point.y) && !underPanel(element, point.x, point.y);
    };
    const mark = () => {
      const point = map.project(place);
      element.dataset.activeX = String(Math.round(point.x));
      element.dataset.activeY = String(Math.round(point.y));
    };
    const report = (event: maplibregl.MapLibreEvent<unknown>) => {
      mark();
      const byHand = (event as { originalEvent?: unknown }).originalEvent !== undefined;
      if (recheck && !byHand && !clear()) ease(map.getZoom());
      else placed = clear();
      recheck = false;
    };
    // The map has taken its container's new size, the panels theirs too. The place reported
    // stays truthful: gone while a move is to put the station back, else where it now lies.
    const resized = () => {
      if (map.isMoving()) {
        recheck = true;
      } else if (placed && !clear()) {
        delete element.dataset.activeX;
        delete element.dataset.activeY;
        ease(map.getZoom());
      } else if (element.dataset.activeX !== undefined) {
        mark();
      }
    };
    const ease = (zoom: number) =>
      map.easeTo({ center: place, zoom, duration: 700, offset: paddingOffset(coveringPanelPadding(map.getContainer())) });
    map.resize();
    // The detail panel opens with the activation: the station lands in the part it leaves clear.
    ease(Math.max(map.getZoom(), 9));
    map.on('moveend', report);
    map.on('resize', resized);
    // A panel that opens or grows later moves the station out from under it.
    const shell = element.closest('.app-shell') ?? document.body;
    const stop = watchCoveringPanels(shell as HTMLElement, () => {
      if (map.isMoving()) recheck = true;
      else if (covered()) ease(map.getZoom());
    });
    return () => {
      stop();
      map.off('moveend', report);
      map.off('resize', resized);
      delete element.dataset.activeX;
      delete element.dataset.activeY;
    };
  }, [activeStationId, focusNonce, stations, mapRef, container]);
}
