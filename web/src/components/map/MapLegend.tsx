// The map's key to its colours, with the hydrography overlay's switch.
import type { Domain } from '../../lib/pageTypes.ts';

function Entry({ kind, children }: { kind: string; children: string }) {
  return (
    <span className="map-legend-entry">
      <span className={`map-legend-dot ${kind}`} aria-hidden="true" />
      {children}
    </span>
  );
}

export function MapLegend({
  domain,
  boundaryLoaded,
  overlayShown,
  onOverlayChange,
}: {
  domain: Domain;
  boundaryLoaded: boolean;
  overlayShown: boolean;
  onOverlayChange: (shown: boolean) => void;
}) {
  const hydrometric = domain === 'hydrometric';
  return (
    <div className="map-legend">
      <Entry kind="live">{hydrometric ? 'Real-time' : 'SWOB candidate'}</Entry>
      <Entry kind="historical">{hydrometric ? 'Historical' : 'No SWOB link'}</Entry>
      <Entry kind="active">Active selection</Entry>
      {boundaryLoaded && (
        <>
          <Entry kind="watershed">In watershed</Entry>
          <span className="map-legend-entry">
            <span className="map-legend-swatch watershed" aria-hidden="true" />
            Watershed boundary
          </span>
        </>
      )}
      <label className="map-layer-toggle">
        <input
          type="checkbox"
          checked={overlayShown}
          onChange={(event) => onOverlayChange(event.currentTarget.checked)}
        />
        Hydrography (NHN)
      </label>
    </div>
  );
}
