import { Checkbox as BaseCheckbox } from '@base-ui/react/checkbox';
import { Tick02Icon } from '@hugeicons/core-free-icons';
import type { ReactNode } from 'react';
import { Icon } from './icon.tsx';

export function Checkbox({
  checked,
  onCheckedChange,
  disabled,
  children,
}: {
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <label className="inline-flex cursor-default select-none items-center gap-2 text-xs">
      <BaseCheckbox.Root
        checked={checked}
        onCheckedChange={(next) => onCheckedChange(next)}
        disabled={disabled}
        className="flex size-4 items-center justify-center rounded-[4px] border border-input bg-card data-checked:border-primary data-checked:bg-primary data-checked:text-primary-foreground data-disabled:opacity-55"
      >
        <BaseCheckbox.Indicator>
          <Icon icon={Tick02Icon} size={12} />
        </BaseCheckbox.Indicator>
      </BaseCheckbox.Root>
      {children}
    </label>
  );
}
