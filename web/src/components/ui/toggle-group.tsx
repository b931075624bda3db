import { Toggle as BaseToggle } from '@base-ui/react/toggle';
import { ToggleGroup as BaseToggleGroup } from '@base-ui/react/toggle-group';
import type { ComponentProps } from 'react';
import { cn, withBase } from './cn.ts';

export function ToggleGroup({ className, ...props }: ComponentProps<typeof BaseToggleGroup>) {
  return (
    <BaseToggleGroup
      className={withBase('inline-flex items-center gap-0.5 rounded-lg bg-muted p-0.5', className)}
      {...props}
    />
  );
}

export function ToggleItem({ className, ...props }: ComponentProps<typeof BaseToggle>) {
  return (
    <BaseToggle
      className={withBase(
        cn(
          'inline-flex h-7 cursor-default select-none items-center justify-center gap-1.5 rounded-md px-2.5 text-xs font-medium text-muted-foreground',
          'hover:not-data-pressed:bg-card data-pressed:bg-card data-pressed:text-foreground data-pressed:shadow-xs',
        ),
        className,
      )}
      {...props}
    />
  );
}
