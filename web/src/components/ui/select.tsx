import { ArrowDown01Icon, InformationCircleIcon, Tick02Icon } from '@hugeicons/core-free-icons';
import { Select as BaseSelect } from '@base-ui/react/select';
import { Icon } from './icon.tsx';
import { ReasonTooltip } from './reason-tooltip.tsx';

export interface SelectOption<V extends string> {
  value: V;
  label: string;
  description?: string;
  disabled?: boolean;
  // A disabled option may name why on its right.
  disabledReason?: string;
}

export function Select<V extends string>({
  value,
  options,
  onChange,
  label,
  disabled,
  valueText,
}: {
  value: V;
  options: SelectOption<V>[];
  onChange: (value: V) => void;
  label: string;
  disabled?: boolean;
  // What the closed select shows, when not the chosen option's label.
  valueText?: string;
}) {
  return (
    <BaseSelect.Root
      items={options}
      value={value}
      disabled={disabled}
      onValueChange={(next) => next !== null && onChange(next as V)}
    >
      <BaseSelect.Trigger
        aria-label={label}
        className="flex h-8 w-full cursor-default select-none items-center justify-between gap-2 rounded-md border border-input bg-card px-2.5 text-xs text-foreground data-disabled:opacity-55"
      >
        <BaseSelect.Value>{valueText === undefined ? undefined : () => valueText}</BaseSelect.Value>
        <BaseSelect.Icon className="text-muted-foreground">
          <Icon icon={ArrowDown01Icon} size={14} />
        </BaseSelect.Icon>
      </BaseSelect.Trigger>
      <BaseSelect.Portal>
        {/* A list under its field, starting at its left edge; as wide as a wide field, so it stays
            in the field's panel, and wider than a narrow one, so short labels need not wrap. */}
        <BaseSelect.Positioner
          alignItemWithTrigger={false}
          align="start"
          sideOffset={4}
          className="z-[55] outline-hidden"
        >
          <BaseSelect.Popup className="w-max min-w-[var(--anchor-width)] max-w-[max(var(--anchor-width),16rem)] rounded-md border border-border bg-popover py-1 text-popover-foreground shadow-lg outline-hidden">
            <BaseSelect.List className="max-h-[var(--available-height)] overflow-y-auto">
              {options.map((option) => (
                <BaseSelect.Item
                  key={option.value}
                  value={option.value}
                  disabled={option.disabled === true || option.disabledReason !== undefined}
                  className="grid cursor-default select-none grid-cols-[14px_1fr_auto] items-center gap-2 px-2.5 py-1.5 text-xs outline-hidden data-highlighted:bg-muted data-disabled:opacity-55"
                >
                  <BaseSelect.ItemIndicator className="col-start-1">
                    <Icon icon={Tick02Icon} size={12} />
                  </BaseSelect.ItemIndicator>
                  <BaseSelect.ItemText className="col-start-2">{option.label}</BaseSelect.ItemText>
                  {option.description !== undefined && (
                    <span className="col-start-2 text-[11px] text-muted-foreground">{option.description}</span>
                  )}
                  {option.disabledReason !== undefined && (
                    <ReasonTooltip reason={option.disabledReason} side="right">
                      {/* An icon, not a text glyph: the page's fonts may lack one. */}
                      <span className="col-start-3 text-muted-foreground">
                        <Icon icon={InformationCircleIcon} size={12} />
                      </span>
                    </ReasonTooltip>
                  )}
                </BaseSelect.Item>
              ))}
            </BaseSelect.List>
          </BaseSelect.Popup>
        </BaseSelect.Positioner>
      </BaseSelect.Portal>
    </BaseSelect.Root>
  );
}
