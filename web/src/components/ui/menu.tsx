import { Menu as BaseMenu } from '@base-ui/react/menu';
import { type ReactElement, type ReactNode, useId } from 'react';

export interface MenuEntry {
  label: ReactNode;
  onSelect: () => void;
  disabled?: boolean;
}

// A note, when given, stands under the items and describes the menu: why its items are
// disabled, say.
export function Menu({
  trigger,
  items,
  note,
}: {
  trigger: ReactElement;
  items: MenuEntry[];
  note?: string | null;
}) {
  const noteId = useId();
  const hasNote = note != null;
  return (
    <BaseMenu.Root>
      <BaseMenu.Trigger render={trigger} />
      <BaseMenu.Portal>
        <BaseMenu.Positioner sideOffset={6} align="end" className="z-[55] outline-hidden">
          <BaseMenu.Popup
            aria-describedby={hasNote ? noteId : undefined}
            className="min-w-40 rounded-md border border-border bg-popover py-1 text-popover-foreground shadow-lg outline-hidden"
          >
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
            {hasNote && (
              <p id={noteId} className="mt-1 border-t border-border px-3 pt-1.5 pb-0.5 text-[11px] text-muted-foreground">
                {note}
              </p>
            )}
          </BaseMenu.Popup>
        </BaseMenu.Positioner>
      </BaseMenu.Portal>
    </BaseMenu.Root>
  );
}
