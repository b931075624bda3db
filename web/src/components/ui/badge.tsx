import type { ComponentProps } from 'react';
import { cn } from './cn.ts';

const variants = {
  default: 'border-transparent bg-primary text-primary-foreground',
  secondary: 'border-transparent bg-muted text-secondary-foreground',
  outline: 'border-border text-muted-foreground',
  positive: 'border-transparent bg-success/15 text-success',
  warning: 'border-transparent bg-warning/20 text-warning-foreground dark:text-warning',
} as const;

export function Badge({
  variant = 'default',
  className,
  ...props
}: ComponentProps<'span'> & { variant?: keyof typeof variants }) {
  return (
    <span
      className={cn(
        'inline-flex items-center gap-1 rounded-full border px-1.5 py-px text-[10px] font-semibold leading-4 whitespace-nowrap',
        variants[variant],
        className,
      )}
      {...props}
    />
  );
}
