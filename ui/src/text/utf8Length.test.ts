import { describe, expect, it } from 'vitest';
import { utf8Length } from './utf8Length';

describe('utf8Length', () => {
  // As the page's encoder writes them: a lone surrogate becomes U+FFFD, three bytes.
  it.each(['', 'ascii', 'é', '€', '\uFEFFabc', '😀', 'a😀b€é', '\ud800x', 'x\udc00', 'a\uD800b'])('counts %j as UTF-8 does', (text) => {
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});
