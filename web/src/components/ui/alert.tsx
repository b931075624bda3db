import type { ComponentProps } from 'react';
import { cn } from './cn.ts';

const variants = {
  destructive: 'border-destructive/45 bg-destructive/14 text-destructive',
  warning: 'border-warning/45 bg-warning/16 text-warning-foreground dark:text-warning',
  info: 'border-info/40 bg-info/12 text-info',
} as const;

export function Alert({
  variant = 'destructive',
  className,
  ...props
}: ComponentProps<'div'> & { variant?: keyof typeof variants }) {
  return (
    <div
      role="alert"
      className={cn('rounded-md border px-3 py-2 text-xs', variants[variant], className)}
      {...props}
    />
  );
}
