import { Popover as BasePopover } from '@base-ui/react/popover';
import type { ReactElement, ReactNode } from 'react';
import { cn } from './cn.ts';

export function Popover({
  trigger,
  title,
  description,
  align = 'end',
  className,
  children,
}: {
  trigger: ReactElement;
  title?: ReactNode;
  description?: ReactNode;
  align?: 'start' | 'center' | 'end';
  className?: string;
  children: ReactNode;
}) {
  return (
    <BasePopover.Root>
      <BasePopover.Trigger render={trigger} />
      <BasePopover.Portal>
        <BasePopover.Positioner align={align} sideOffset={8} className="z-[55]">
          <BasePopover.Popup
            className={cn(
              'rounded-lg border border-border bg-popover p-3 text-popover-foreground shadow-lg outline-hidden',
              className,
            )}
          >
            {title !== undefined && (
              <BasePopover.Title className="m-0 text-[13px] font-semibold">{title}</BasePopover.Title>
            )}
            {description !== undefined && (
              <BasePopover.Description className="mt-0.5 mb-2 text-[11px] text-muted-foreground">
                {description}
              </BasePopover.Description>
            )}
            {children}
          </BasePopover.Popup>
        </BasePopover.Positioner>
      </BasePopover.Portal>
    </BasePopover.Root>
  );
}
