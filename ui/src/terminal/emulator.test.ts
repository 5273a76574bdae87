// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { isWebLink, withinLimits } from './emulator';

describe('sizes', () => {
  it.each([
    [{ cols: 80, rows: 24 }, { cols: 80, rows: 24 }],
    [{ cols: 2, rows: 2 }, { cols: 2, rows: 2 }],
    [{ cols: 1000, rows: 500 }, { cols: 1000, rows: 500 }],
    [{ cols: 1, rows: 1 }, { cols: 2, rows: 2 }],
    [{ cols: 1500, rows: 900 }, { cols: 1000, rows: 500 }],
  ])('%j is sent as %j', (fitted, sent) => {
    expect(withinLimits(fitted)).toEqual(sent);
  });
});

describe('hyperlinks', () => {
  it.each([
    ['https://example.com/a?b#c', true],
    ['http://localhost:3000/', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['file:///etc/passwd', false],
    ['javascript:alert(1)', false],
    ['ipc://localhost/terminal_close_all', false],
    ['not a link', false],
  ])('%s opens in the browser: %s', (uri, opens) => {
    expect(isWebLink(uri)).toBe(opens);
  });
});
