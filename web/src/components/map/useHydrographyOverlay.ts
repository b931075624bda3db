// The national hydrography overlay: shown or hidden from the legend, remembered across visits.
import type * as maplibregl from 'maplibre-gl';
import { useState, type RefObject } from 'react';
import { StorageKeys, writeStorage } from '../../lib/storage.ts';
import { LAYERS } from './mapLayers.ts';
import { overlayStored } from './useStationMapInstance.ts';

export function useHydrographyOverlay(mapRef: RefObject<maplibregl.Map | null>) {
  const [overlayShown, setOverlayShown] = useState(overlayStored);
  const toggleOverlay = (shown: boolean) => {
    setOverlayShown(shown);
    const map = mapRef.current;
    if (!map?.getLayer(LAYERS.hydrography)) return;
    map.setLayoutProperty(LAYERS.hydrography, 'visibility', shown ? 'visible' : 'none');
    writeStorage(StorageKeys.nhnOverlay, shown ? '1' : '0');
  };
  return [overlayShown, toggleOverlay] as const;
}
