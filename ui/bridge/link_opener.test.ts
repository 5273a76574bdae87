// @vitest-environment happy-dom
// The link opener's page script: which clicks leave for the system browser.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

const opened: unknown[] = [];
const verdicts: boolean[] = [];

beforeAll(() => {
  Object.defineProperty(window, '__LUMAVELL_IPC__', {
    value: {
      invoke: (cmd: string, args: unknown) => {
        opened.push({ cmd, args });
        return Promise.resolve(null);
      },
    },
  });
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- the page script runs as the page runs it, with this window
  new Function('window', readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'link_opener.js'), 'utf8'))(window);
  // After the opener has seen a click, note its verdict and keep the test page from navigating.
  window.addEventListener('click', (event) => {
    verdicts.push(event.defaultPrevented);
    event.preventDefault();
  });
});

beforeEach(() => {
  opened.length = 0;
  verdicts.length = 0;
  document.body.innerHTML = '';
});

function click(href: string, { target = '', init = {} as MouseEventInit, prevent = false, inner = false } = {}) {
  const anchor = document.createElement('a');
  anchor.href = href;
  if (target) anchor.target = target;
  const span = document.createElement('span');
  anchor.appendChild(span);
  document.body.appendChild(anchor);
  if (prevent) anchor.addEventListener('click', (event) => event.preventDefault());
  const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
  (inner ? span : anchor).dispatchEvent(event);
  return verdicts.at(-1);
}

describe('link opener', () => {
  it('opens new-window and modified clicks on web links in the browser', () => {
    expect(click('https://example.invalid/a', { target: '_blank' })).toBe(true);
    expect(click('http://example.invalid/', { init: { ctrlKey: true } })).toBe(true);
    expect(click('https://example.invalid/', { init: { shiftKey: true }, inner: true })).toBe(true);
    expect(click('HTTPS://EXAMPLE.INVALID/', { target: '_blank' })).toBe(true);
    expect(opened).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: 'https://example.invalid/a' } },
      { cmd: 'plugin:opener|open_url', args: { url: 'http://example.invalid/' } },
      { cmd: 'plugin:opener|open_url', args: { url: 'https://example.invalid/' } },
      { cmd: 'plugin:opener|open_url', args: { url: expect.stringMatching(/^https:\/\/example\.invalid\/$/i) } },
    ]);
  });

  it('sends the address as written, so the host sees what the webview would drop', () => {
    expect(click('https://exa\tmple.invalid/\n', { target: '_blank' })).toBe(true);
    expect(opened).toEqual([{ cmd: 'plugin:opener|open_url', args: { url: 'https://exa\tmple.invalid/\n' } }]);
  });

  it('leaves every other click alone', () => {
    expect(click('https://example.invalid/')).toBe(false);
    expect(click('mailto:someone@example.invalid', { target: '_blank' })).toBe(false);
    expect(click('tel:+15551234', { init: { ctrlKey: true } })).toBe(false);
    click('https://example.invalid/', { target: '_blank', prevent: true });
    expect(click('https://example.invalid/', { target: '_blank', init: { button: 1 } })).toBe(false);
    expect(opened).toEqual([]);
  });
});
