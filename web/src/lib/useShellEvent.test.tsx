import { act, renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useShellEvent } from './useShellEvent.ts';

// A subscription whose answer the test gives when it likes.
function lateSubscription() {
  let emit: (payload: number) => void = () => {};
  let answer: (stop: () => void) => void = () => {};
  const stop = vi.fn();
  const subscribe = vi.fn((listener: (payload: number) => void) => {
    emit = listener;
    return new Promise<() => void>((resolve) => (answer = resolve));
  });
  return { subscribe, stop, emit: (payload: number) => emit(payload), answer: () => answer(stop) };
}

describe('useShellEvent', () => {
  it('hands each payload to the latest listener and stops on unmount', async () => {
    const events = lateSubscription();
    const seen: string[] = [];
    const { rerender, unmount } = renderHook(
      ({ name }: { name: string }) =>
        useShellEvent(events.subscribe, (payload: number) => seen.push(`${name}${payload}`)),
      { initialProps: { name: 'a' } },
    );
    await act(async () => events.answer());
    events.emit(1);
    rerender({ name: 'b' });
    events.emit(2);
    expect(seen).toEqual(['a1', 'b2']);
    expect(events.subscribe).toHaveBeenCalledTimes(1);
    unmount();
    expect(events.stop).toHaveBeenCalledTimes(1);
    events.emit(3);
    expect(seen).toEqual(['a1', 'b2']);
  });

  it('ends a subscription that answers after the stop, and listens only while active', async () => {
    const events = lateSubscription();
    const listener = vi.fn();
    const { rerender } = renderHook(
      ({ active }: { active: boolean }) => useShellEvent(events.subscribe, listener, active),
      { initialProps: { active: true } },
    );
    rerender({ active: false });
    events.emit(1);
    await act(async () => events.answer());
    expect(events.stop).toHaveBeenCalledTimes(1);
    expect(listener).not.toHaveBeenCalled();
    expect(events.subscribe).toHaveBeenCalledTimes(1);
  });
});
