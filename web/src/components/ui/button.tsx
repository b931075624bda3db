import { Button as BaseButton } from '@base-ui/react/button';
import type { ComponentProps } from 'react';
import { cn, withBase } from './cn.ts';

const variants = {
  default: 'bg-primary text-primary-foreground hover:bg-primary/90',
  secondary: 'border border-border bg-secondary text-secondary-foreground hover:bg-muted',
  outline: 'border border-border bg-card text-foreground hover:bg-muted',
  ghost: 'text-foreground hover:bg-muted',
  destructive: 'bg-destructive text-destructive-foreground hover:bg-destructive/90',
} as const;

const sizes = {
  default: 'h-9 px-3 text-[13px]',
  sm: 'h-7 px-2.5 text-xs',
  icon: 'size-9',
  'icon-sm': 'size-7',
} as const;

export type ButtonVariant = keyof typeof variants;
export type ButtonSize = keyof typeof sizes;

export function buttonClass(variant: ButtonVariant = 'default', size: ButtonSize = 'default') {
  return cn(
    'inline-flex shrink-0 cursor-default select-none items-center justify-center gap-1.5 whitespace-nowrap rounded-md font-medium transition-colors',
    'data-disabled:pointer-events-none data-disabled:opacity-55 [&_svg]:shrink-0',
    variants[variant],
    sizes[size],
  );
}

export function Button({
  variant,
  size,
  className,
  type = 'button',
  ...props
}: ComponentProps<typeof BaseButton> & { variant?: ButtonVariant; size?: ButtonSize }) {
  return <BaseButton type={type} className={withBase(buttonClass(variant, size), className)} {...props} />;
}
