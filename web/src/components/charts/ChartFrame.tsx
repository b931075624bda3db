import './charts.css';
import type { ReactNode } from 'react';

// The vertical axis caption beside a chart or its empty message.
export function ChartFrame({ label, unit, children }: { label: string; unit: string; children: ReactNode }) {
  return (
    <div className="chart-plot">
      <div className="chart-y-axis" aria-label={unit === '' ? label : `${label}, ${unit}`}>
        <span className="chart-y-axis-text">
          <strong>{label}</strong>
          {unit !== '' && <span>{unit}</span>}
        </span>
      </div>
      <div className="chart-plot-pane">{children}</div>
    </div>
  );
}
