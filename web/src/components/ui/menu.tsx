import { Menu as BaseMenu } from '@base-ui/react/menu';
import type { ReactElement, ReactNode } from 'react';

export interface MenuEntry {
  label: ReactNode;
  onSelect: () => void;
  disabled?: boolean;
}

export function Menu({ trigger, items }: { trigger: ReactElement; items: MenuEntry[] }) {
  return (
    <BaseMenu.Root>
      <BaseMenu.Trigger render={trigger} />
      <BaseMenu.Portal>
        <BaseMenu.Positioner sideOffset={6} align="end" className="z-[55] outline-hidden">
          <BaseMenu.Popup className="min-w-40 rounded-md border border-border bg-popover py-1 text-popover-foreground shadow-lg outline-hidden">
            {items.map((item, index) => (
              <BaseMenu.Item
                key={index}
                disabled={item.disabled}
                onClick={item.onSelect}
                className="flex cursor-default select-none items-center gap-2 px-3 py-1.5 text-xs outline-hidden data-highlighted:bg-muted data-disabled:opacity-55"
              >
                {item.label}
              </BaseMenu.Item>
            ))}
          </BaseMenu.Popup>
        </BaseMenu.Positioner>
      </BaseMenu.Portal>
    </BaseMenu.Root>
  );
}
