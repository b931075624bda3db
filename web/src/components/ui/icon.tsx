import { HugeiconsIcon, type IconSvgElement } from '@hugeicons/react';
import { cn } from './cn.ts';

export function Icon({
  icon,
  size = 16,
  spinning = false,
  className,
}: {
  icon: IconSvgElement;
  size?: number;
  spinning?: boolean;
  className?: string;
}) {
  return (
    <HugeiconsIcon
      icon={icon}
      size={size}
      strokeWidth={1.8}
      aria-hidden="true"
      className={cn(spinning && 'spin', className)}
    />
  );
}
