import type { ReactElement } from 'react';
import { Tooltip } from './tooltip.tsx';

// Explains why the wrapped control is disabled; without a reason the control stands alone.
export function ReasonTooltip({
  reason,
  side = 'top',
  children,
}: {
  reason: string | null;
  side?: 'top' | 'bottom' | 'left' | 'right';
  children: ReactElement;
}) {
  if (reason === null) return children;
  return (
    <Tooltip content={reason} side={side}>
      <span className="retrieve-action-hitbox">{children}</span>
    </Tooltip>
  );
}
