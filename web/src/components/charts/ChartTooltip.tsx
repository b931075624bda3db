import type { Ref } from 'react';

// Filled by `showTooltip` on every crosshair move, without a render.
export function ChartTooltip({ ref }: { ref: Ref<HTMLDivElement> }) {
  return (
    <div ref={ref} className="chart-tooltip" hidden>
      <strong />
      <div />
      <div className="chart-tooltip-source" />
    </div>
  );
}
