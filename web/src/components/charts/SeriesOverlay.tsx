// The visible hydrometric line: an SVG over the chart's plot area, or a static drawing of the
// whole series when the chart is not there (yet).
import type { HydrometricVariable } from '../../lib/types.ts';
import { STATIC_HEIGHT, STATIC_WIDTH } from './chartPoints.ts';

export interface PlotArea {
  top: number;
  left: number;
  width: number;
  height: number;
}

interface SeriesOverlayProps {
  variable: HydrometricVariable;
  pointCount: number;
  // Points drawn as dots (the path's subpaths have no length) rather than joined.
  markers: boolean;
  staticPath: string;
  plotArea: PlotArea | null;
  path: string | null;
}

export function SeriesOverlay({ variable, pointCount, markers, staticPath, plotArea, path }: SeriesOverlayProps) {
  if (staticPath === '') return null;
  const placed = plotArea !== null && path !== null;
  const common = {
    className: 'chart-fallback',
    'data-variable': variable,
    role: 'img',
    'aria-label': `${variable} series, ${pointCount} points`,
  };
  const line = (
    <path
      className={variable === 'discharge' ? 'chart-fallback-discharge' : 'chart-fallback-level'}
      d={placed ? path : staticPath}
      fill="none"
      strokeWidth={markers ? 7 : 2.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      vectorEffect="non-scaling-stroke"
    />
  );
  if (placed) {
    return (
      <svg
        {...common}
        style={{ top: plotArea.top, left: plotArea.left, width: plotArea.width, height: plotArea.height }}
        viewBox={`0 0 ${plotArea.width} ${plotArea.height}`}
      >
        {line}
      </svg>
    );
  }
  return (
    <svg
      {...common}
      style={{ top: 0, left: 0, width: '100%', height: '100%' }}
      viewBox={`0 0 ${STATIC_WIDTH} ${STATIC_HEIGHT}`}
      preserveAspectRatio="none"
    >
      {line}
    </svg>
  );
}
