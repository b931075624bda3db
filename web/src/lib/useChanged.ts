import { useState } from 'react';

const UNSEEN = Symbol('unseen');

// Calls `onChange` during the render in which `value` is first seen or differs from the last
// one seen, so state derived from it is adjusted before anything is drawn.
export function useChanged<T>(value: T, onChange: (value: T) => void) {
  const [seen, setSeen] = useState<T | typeof UNSEEN>(UNSEEN);
  if (seen !== value) {
    setSeen(value);
    onChange(value);
  }
}
