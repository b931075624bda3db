// The theme's base style replaces the background when it arrives; without it the stations stay
// on the plain background of the theme, and the corner says so.
import type * as maplibregl from 'maplibre-gl';
import { useEffect, useState } from 'react';
import type { Theme } from '../../lib/pageTypes.ts';
import { COUNT_FONT, removeCountLabels } from './mapLayers.ts';
import { fetchBaseStyle, glyphsReachable, plainStyle } from './mapServices.ts';
import type { MapHandles } from './useStationMapInstance.ts';

// Whether the base map is missing.
export function useBaseStyle({ mapRef, countsRef, shownStyleRef }: MapHandles, theme: Theme): boolean {
  const [baseMapMissing, setBaseMapMissing] = useState(false);
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const abort = new AbortController();
    const show = (style: maplibregl.StyleSpecification, base: boolean) => {
      shownStyleRef.current = { theme, base, labels: base };
      countsRef.current?.show(!base);
      map.setStyle(style, { diff: false });
    };
    fetchBaseStyle(theme, abort.signal).then(
      (style) => {
        if (abort.signal.aborted) return;
        show(style, true);
        setBaseMapMissing(false);
        // Without its glyphs the style would draw the circles bare: the page draws the counts.
        void glyphsReachable(style, COUNT_FONT, abort.signal).then((reachable) => {
          if (reachable || abort.signal.aborted) return;
          shownStyleRef.current.labels = false;
          removeCountLabels(map);
          countsRef.current?.show(true);
        });
      },
      (error: unknown) => {
        if (abort.signal.aborted) return;
        console.error('MapLibre error', error);
        const shown = shownStyleRef.current;
        if (shown.base || shown.theme !== theme) show(plainStyle(theme), false);
        countsRef.current?.show(true);
        setBaseMapMissing(true);
      },
    );
    return () => abort.abort();
  }, [theme, mapRef, countsRef, shownStyleRef]);
  return baseMapMissing;
}
