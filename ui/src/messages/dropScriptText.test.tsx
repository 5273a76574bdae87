import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { dropScriptText } from './dropScriptText';

const html = (text: string) =>
  renderToStaticMarkup(
    <Markdown remarkPlugins={[remarkGfm, dropScriptText]} skipHtml>
      {text}
    </Markdown>,
  );

describe('raw HTML in a reply', () => {
  it.each([
    ['an inline script and its body', 'a <script>alert(1)</script> b', '<p>a  b</p>'],
    ['an inline style, in any case', 'a <STYLE type="x">p{}</STYLE> b', '<p>a  b</p>'],
    ['tags with their text kept as text', 'a <b>bold</b> <span onclick="x()">c</span>', '<p>a bold c</p>'],
    ['a script that never closes drops the rest of its paragraph', 'a <script>rest\n\nnext', '<p>a </p>\n<p>next</p>'],
    ['a block of HTML', '<div onclick="x()">\nhello\n</div>\n\nafter', '\n<p>after</p>'],
    ['a block of HTML leaving a script open, then Markdown', '<script>\nx\n</pre>\n\n- after', '\n<ul>\n<li>after</li>\n</ul>'],
    ['a script inside a list item', '- one <script>x</script>two', '<ul>\n<li>one two</li>\n</ul>'],
    ['an element named like script is left alone', 'a <scripts>b</scripts> c', '<p>a b c</p>'],
  ])('%s', (_name, text, expected) => {
    expect(html(text)).toBe(expected);
  });
});
