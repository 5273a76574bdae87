import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { describe, expect, it } from 'vitest';
import { SafeLink } from './SafeLink';
import { writtenLinkAddresses } from './writtenLinkAddresses';

// The addresses of the live links in a reply.
function liveLinks(text: string): (string | null)[] {
  const html = renderToStaticMarkup(
    <Markdown
      remarkPlugins={[remarkGfm, writtenLinkAddresses]}
      skipHtml
      components={{ a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink> }}
    >
      {text}
    </Markdown>,
  );
  return [...html.matchAll(/<a [^>]*href="([^"]*)"/g)].map((match) => match[1] ?? null);
}

describe('link addresses in a reply', () => {
  it.each([
    ['a plain link', '[a](https://example.com/docs)', ['https://example.com/docs']],
    ['a space, written in angle brackets', '[a](<https://example.com/a b>)', []],
    ['a direction character', '[a](https://example.com/\u202Egpj.exe)', []],
    ['a direction character written as a reference', '[a](https://example.com/&#x202E;gpj.exe)', []],
    ['an escape written as such', '<https://example.com/a%20b>', ['https://example.com/a%20b']],
    ['a letter beyond ASCII, as written', '[a](https://de.wikipedia.org/wiki/M\u00fcller)', ['https://de.wikipedia.org/wiki/M\u00fcller']],
    ['no host', '[a](https://)', []],
    ['an address in the text with a direction character', 'see https://example.com/\u2066x\u2069 now', []],
    ['a reference link takes its first definition', '[a][r]\n\n[r]: <https://example.com/a b>\n[r]: https://example.com/', []],
    ['a plain reference link', '[a][r] and [b][missing]\n\n[R]: https://example.com/r', ['https://example.com/r']],
  ])('%s', (_name, text, expected) => {
    expect(liveLinks(text)).toEqual(expected);
  });
});
