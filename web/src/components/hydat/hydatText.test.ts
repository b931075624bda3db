import { describe, expect, it } from 'vitest';
import type { JobProgress } from '../../lib/types.ts';
import { megabytesText, progressPercent, setupPhaseText } from './hydatText.ts';

const MiB = 1_048_576;
const event = (phase: string, completed: number, total: number | null): JobProgress => ({
  jobId: 'job',
  phase,
  completed,
  total,
  message: 'message',
});

describe('the HYDAT dialog texts', () => {
  it('writes sizes in MB of 1,048,576 bytes with one decimal', () => {
    expect(megabytesText(0)).toBe('0.0 MB');
    expect(megabytesText(266 * MiB)).toBe('266.0 MB');
    expect(megabytesText(Math.round(113.06 * MiB))).toBe('113.1 MB');
    expect(megabytesText(null)).toBe('Unknown size');
  });

  it('has a share only for a known total above 0', () => {
    expect(progressPercent(event('download', 50 * MiB, 100 * MiB))).toBe(50);
    expect(progressPercent(event('download', 5, null))).toBeNull();
    expect(progressPercent(event('download', 5, 0))).toBeNull();
  });

  it.each([
    [event('download', Math.round(113.1 * MiB), 266 * MiB), '42.5% · 113.1 MB / 266.0 MB'],
    [event('download', 50 * MiB, 100 * MiB), '50.0% · 50.0 MB / 100.0 MB'],
    [event('download', 5, null), 'Receiving archive'],
    [event('download', 5, 0), 'Receiving archive'],
    [event('extract', 1, 2), 'Unpacking archive'],
    [event('validate', 0, null), 'Checking database integrity'],
    [event('install', 0, null), 'Moving database into place'],
    [event('check', 0, null), 'Contacting official distribution'],
    [event('constructor', 0, null), 'Contacting official distribution'],
    [null, 'Contacting official distribution'],
  ])('reads the setup phase of %o as %s', (progress, text) => {
    expect(setupPhaseText(progress)).toBe(text);
  });
});
