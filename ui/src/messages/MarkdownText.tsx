// A reply's text as GitHub-flavoured Markdown. Raw HTML is dropped (neither rendered nor shown),
// images are named instead of loaded, links go through SafeLink with their address as written and
// code blocks through CodeBlock.
// The text is drawn block by block, each block parsed on its own, so that while a reply streams
// only its growing last block is parsed again, and when it ends no block is: only its code
// blocks are drawn again, to be highlighted. A block nested too deep is shown as plain text, a
// large one is parsed off the page thread, and a text of very many blocks is drawn as Markdown
// only up to a bound (see markdownBounds). What a block's text is drawn as is kept, so a row that
// is drawn again (scrolled back into view, or another conversation left and opened again) costs
// no parse; a block parsed ahead off the page thread is drawn from that parse.
import type { Root as HastRoot } from 'hast';
import type { Root } from 'mdast';
import { createContext, memo, useContext, useLayoutEffect, useRef, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { Processor } from 'unified';
import { CodeBlock } from './CodeBlock';
import { dropScriptText } from './dropScriptText';
import { KeptByText } from './keptByText';
import { markdownBlocks } from './markdownBlocks';
import { boundBlocks, hasLongWord, maxBlocks, plainPieces, routeOf, treeFits } from './markdownBounds';
import { SafeLink } from './SafeLink';
import { parsedBefore } from './parseOffPage';
import { useOffPageParse } from './useOffPageParse';
import { writtenLinkAddresses } from './writtenLinkAddresses';

// Whether the text around a code block is still streaming.
const Streaming = createContext(false);

function StreamingCodeBlock({ children }: { children?: ReactNode }) {
  return <CodeBlock streaming={useContext(Streaming)}>{children}</CodeBlock>;
}

const components: Components = {
  pre: ({ children }) => <StreamingCodeBlock>{children}</StreamingCodeBlock>,
  img: ({ alt }) => <span className="message-image-label">[Image: {alt || 'image'}]</span>,
  a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
};

// A parsed tree too deep or too large to draw becomes one paragraph of the block's text.
function plainWhenTooLarge() {
  return (tree: Root, file: { value: unknown }) => {
    if (treeFits(tree)) return;
    tree.children = [
      { type: 'paragraph', data: { hProperties: { className: ['markdown-plain'] } }, children: [{ type: 'text', value: plainText(String(file.value)) }] },
    ];
  };
}

// Takes the place of the parser with a tree parsed elsewhere; the later plug-ins change the
// tree they get, so each drawing gets a copy.
function parsedAs(this: Processor, tree: Root) {
  this.parser = () => structuredClone(tree);
}

const parsedHere = [remarkGfm, plainWhenTooLarge, dropScriptText, writtenLinkAddresses];

// Marks the block's elements as holding a very long word (see markdownBounds).
function markLongWords() {
  return (tree: HastRoot) => {
    for (const child of tree.children) {
      if (child.type !== 'element') continue;
      const classes = child.properties.className;
      child.properties.className = [...(Array.isArray(classes) ? classes : classes ? [String(classes)] : []), 'long-words'];
    }
  };
}
const longWords = [markLongWords];

const plainText = (text: string) => text.trimEnd();

const PlainPiece = memo(function PlainPiece({ text }: { text: string }) {
  return <span>{text}</span>;
});

function Plain({ text }: { text: string }) {
  return (
    <p className="markdown-plain">
      {plainPieces(plainText(text)).map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </p>
  );
}

// What block texts were drawn as: the same text is drawn the same way whether it was parsed here
// or off the page thread.
const drawings = new KeptByText<ReactElement>(4096, 2 * 1024 * 1024);

// The text as Markdown: parsed here, or drawn from the tree parsed off the page thread.
export function drawnMarkdown(text: string, tree?: Root): ReactElement {
  const kept = drawings.get(text);
  if (kept) return kept;
  // The renderer's own steps, run once for the text rather than at every drawing.
  const drawn = Markdown({
    children: text,
    remarkPlugins: tree ? [[parsedAs, tree], dropScriptText, writtenLinkAddresses] : parsedHere,
    rehypePlugins: hasLongWord(text) ? longWords : undefined,
    skipHtml: true,
    components,
  });
  drawings.set(text, drawn);
  return drawn;
}

export function DrawnMarkdown({ text, tree }: { text: string; tree?: Root }) {
  return drawnMarkdown(text, tree);
}

// A block drawn from the parse of an earlier, shorter text of it, while the parse of the whole
// runs. While the reply streams, what came after that text waits for the parse; once the reply
// has ended it shows plain meanwhile, so the whole reply can be read.
function Grown({ drawn, text, tree }: { drawn: string; text: string; tree?: Root }) {
  const rest = useContext(Streaming) ? '' : text.slice(drawn.length);
  return (
    <>
      <DrawnMarkdown text={drawn} tree={tree} />
      {rest.trim() !== '' && <Plain text={rest} />}
    </>
  );
}

// One text parsed as a whole: shown plain, parsed here, or parsed off the page thread.
export const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  const route = routeOf(text);
  const parsed = useOffPageParse(route === 'worker' ? text : null);
  // The last text parsed on the page thread: shown while a block grown past that is parsed elsewhere.
  const drawnHere = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (route === 'page') drawnHere.current = text;
  });

  if (route === 'plain') return <Plain text={text} />;
  if (route === 'page') return <DrawnMarkdown text={text} tree={parsedBefore(text)?.tree ?? undefined} />;
  if (parsed && text.startsWith(parsed.text)) return parsed.tree ? <Grown drawn={parsed.text} text={text} tree={parsed.tree} /> : <Plain text={text} />;
  const earlier = drawnHere.current;
  if (earlier !== null && text.startsWith(earlier)) return <Grown drawn={earlier} text={text} />;
  return <Plain text={text} />;
});

export const MarkdownText = memo(function MarkdownText({ text, streaming }: { text: string; streaming: boolean }) {
  const { drawn, rest } = boundBlocks(markdownBlocks(text, maxBlocks + 1));
  return (
    <div className="markdown">
      <Streaming.Provider value={streaming}>
        {drawn.map((block, index) => (
          <MarkdownBlock key={index} text={block} />
        ))}
        {rest !== '' && <Plain key="rest" text={rest} />}
      </Streaming.Provider>
    </div>
  );
});
