// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { withinLimits } from './emulator';

describe('sizes', () => {
  it.each([
    [
      { cols: 80, rows: 24 },
      { cols: 80, rows: 24 },
    ],
    [
      { cols: 2, rows: 2 },
      { cols: 2, rows: 2 },
    ],
    [
      { cols: 1000, rows: 500 },
      { cols: 1000, rows: 500 },
    ],
    [
      { cols: 1, rows: 1 },
      { cols: 2, rows: 2 },
    ],
    [
      { cols: 1500, rows: 900 },
      { cols: 1000, rows: 500 },
    ],
  ])('%j is sent as %j', (fitted, sent) => {
    expect(withinLimits(fitted)).toEqual(sent);
  });
});
