import { Field as BaseField } from '@base-ui/react/field';
import type { ComponentProps, ReactNode } from 'react';
import { cn, withBase } from './cn.ts';

export function Field({
  label,
  description,
  accessory,
  className,
  children,
}: {
  label: ReactNode;
  description?: ReactNode;
  accessory?: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  return (
    <BaseField.Root className={cn('flex flex-col gap-1', className)}>
      <div className="flex items-center justify-between gap-2">
        <BaseField.Label className="text-[11px] font-medium text-muted-foreground">{label}</BaseField.Label>
        {accessory}
      </div>
      {children}
      {description !== undefined && (
        <BaseField.Description className="text-[11px] text-muted-foreground">
          {description}
        </BaseField.Description>
      )}
    </BaseField.Root>
  );
}

export function Input({ className, ...props }: ComponentProps<typeof BaseField.Control>) {
  return (
    <BaseField.Control
      className={withBase(
        'h-8 w-full rounded-md border border-input bg-card px-2.5 text-xs text-foreground outline-hidden placeholder:text-muted-foreground focus-visible:border-ring',
        className,
      )}
      {...props}
    />
  );
}
