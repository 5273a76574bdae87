import { describe, expect, it } from 'vitest';
import { isOpenableAddress } from './editorLinks';

describe('isOpenableAddress', () => {
  it.each([
    ['https://example.com/docs?tab=1&view=all#top', true],
    ['http://localhost:8080/', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['file:///etc/hosts', false],
    ['mailto:ada@example.com', false],
    ['javascript:alert(1)', false],
    ['command:editor.action.selectAll', false],
    ['inmemory://p-web/src/index.ts', false],
    ['https://', false],
    ['example.com', false],
    ['', false],
  ])('%s: %s', (address, opens) => {
    expect(isOpenableAddress(address)).toBe(opens);
  });
});
