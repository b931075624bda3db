// Says why a control is disabled. A disabled control takes no pointer, so the tooltip hangs on a
// span around it.
import type { ReactElement } from 'react';
import { Tooltip } from './tooltip.tsx';

export function ReasonTooltip({
  reason,
  side = 'top',
  children,
}: {
  reason: string | null | undefined;
  side?: 'top' | 'bottom' | 'left' | 'right';
  children: ReactElement;
}) {
  if (reason == null) return children;
  return (
    <Tooltip content={reason} side={side}>
      <span className="retrieve-action-hitbox">{children}</span>
    </Tooltip>
  );
}
