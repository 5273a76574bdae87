// A reply's text as GitHub-flavoured Markdown. Raw HTML is dropped (neither rendered nor shown),
// images are named instead of loaded, links go through SafeLink with their address as written and
// code blocks through CodeBlock.
// The text is drawn block by block, each block parsed on its own, so that while a reply streams
// only its growing last block is parsed again, and when it ends no block is: only its code
// blocks are drawn again, to be highlighted. A block nested too deep is shown as plain text and a
// large one is parsed off the page thread (see markdownBounds). In the message list, a reply is
// drawn in parts of blocks: the parts near the view at once, the others while the page is idle,
// nearest first, a few a frame, so a reply of any length opens as fast as its shown part and is
// soon drawn whole, up to bounds far past an ordinary reply's; elsewhere a text of very many
// blocks is drawn as Markdown only up to lower bounds. What a block's text is drawn as is kept, so
// a row that is drawn again (scrolled back into view, or another conversation left and opened
// again) costs no parse; a block parsed ahead off the page thread is drawn from that parse.
import type { Root as HastRoot } from 'hast';
import type { Root } from 'mdast';
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { Processor } from 'unified';
import { CodeBlock } from './CodeBlock';
import { drawAheadViews, DrawRegionContext, nearView, type DrawRegion } from './drawRegion';
import { dropScriptText } from './dropScriptText';
import { KeptByText } from './keptByText';
import { markdownBlocks } from './markdownBlocks';
import { boundBlocks, hasLongWord, listBlocks, maxBlocks, plainPieces, routeOf, treeFits } from './markdownBounds';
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

// A reply too long to draw at once is drawn in parts: consecutive blocks, at most `partBlocks` of
// them, and none added once a part holds `partLength` characters. The first part, where a reply
// begins and which is always drawn, may hold `firstPartBlocks` blocks and `firstPartLength`
// characters, so that most replies are one part.
export const partBlocks = 16;
export const partLength = 2 * 1024;
export const firstPartBlocks = 64;
export const firstPartLength = 8 * 1024;

// Parts not yet drawn are drawn while the page is otherwise idle, nearest the view first, those
// within `idleReach` pixels of the view (about 250 KB of ordinary Markdown): after a frame, as
// many as fit in `idleBudget` milliseconds by the time drawing has taken so far, for all replies
// waiting together, and so on each frame until they are drawn.
const idleReach = 200_000;
const idleBudget = 80;
// Milliseconds a character of a part has taken to draw, measured as parts are drawn.
let costPerCharacter = 0.005;

// Each reply waiting to be drawn: draws what fits in the milliseconds given and answers the time
// it took.
const waitingReplies = new Set<(budget: number) => number>();
let idleTurn: { frame: number; timer: ReturnType<typeof setTimeout> | undefined } | null = null;

function drawWhenIdle(reply: (budget: number) => number): void {
  waitingReplies.add(reply);
  if (idleTurn || typeof requestAnimationFrame === 'undefined') return;
  const turn: { frame: number; timer: ReturnType<typeof setTimeout> | undefined } = { frame: 0, timer: undefined };
  turn.frame = requestAnimationFrame(() => {
    turn.timer = setTimeout(() => {
      idleTurn = null;
      let budget = idleBudget;
      for (const waiting of [...waitingReplies]) {
        waitingReplies.delete(waiting);
        if (budget > 0) budget -= waiting(budget);
        else drawWhenIdle(waiting);
      }
    }, 0);
  });
  idleTurn = turn;
}

function stopDrawingWhenIdle(reply: (budget: number) => number): void {
  waitingReplies.delete(reply);
  if (waitingReplies.size > 0 || !idleTurn) return;
  cancelAnimationFrame(idleTurn.frame);
  clearTimeout(idleTurn.timer);
  idleTurn = null;
}

// Parts drawn before are drawn at once when their row is drawn again, those nearest its end, up to
// `redrawnLength` characters; the others as if new.
const redrawnLength = 32 * 1024;

export interface Part {
  blocks: readonly string[];
  text: string;
}

// The last parts made: while a reply streams, its finished parts are kept as they were.
let lastParts: Part[] = [];

export function partsOf(blocks: readonly string[]): Part[] {
  const parts: Part[] = [];
  let at = 0;
  // Parts made before from the very same blocks, but the last one, which may still grow.
  for (const part of lastParts.slice(0, -1)) {
    if (!part.blocks.every((block, index) => blocks[at + index] === block)) break;
    parts.push(part);
    at += part.blocks.length;
  }
  while (at < blocks.length) {
    const start = at;
    let length = 0;
    const [most, longest] = start === 0 ? [firstPartBlocks, firstPartLength] : [partBlocks, partLength];
    while (at < blocks.length && at - start < most && length < longest) length += blocks[at++]!.length;
    const taken = blocks.slice(start, at);
    parts.push({ blocks: taken, text: taken.join('') });
  }
  lastParts = parts;
  return parts;
}

// Parts drawn before, by their text.
const drawnParts = new KeptByText<true>(4096, 8 * 1024 * 1024);

function firstDrawn(parts: readonly Part[]): Set<number> {
  const drawn = new Set([0]);
  let length = 0;
  for (let index = parts.length - 1; index > 0 && length < redrawnLength; index -= 1) {
    const part = parts[index]!;
    if (!drawnParts.has(part.text)) continue;
    drawn.add(index);
    length += part.text.length;
  }
  return drawn;
}

const DrawnPart = memo(function DrawnPart({ blocks }: { blocks: readonly string[] }) {
  return blocks.map((block, index) => <MarkdownBlock key={index} text={block} />);
});

// Where the view was before parts were drawn: the first element of the reply reaching into the
// view, or, with none, the reply's end, each by how far below the view's top it stood. Drawing
// moves what is below it; the view moves by as much, less what the browser already moved it by
// (it keeps the view within content that got shorter).
interface Anchor {
  element: Element | null;
  offset: number;
}

function offsetInView(element: Element, view: HTMLElement): number {
  return element.getBoundingClientRect().top - view.getBoundingClientRect().top;
}

function endInView(element: Element, view: HTMLElement): number {
  return element.getBoundingClientRect().bottom - view.getBoundingClientRect().top;
}

function anchorOf(container: HTMLElement, view: HTMLElement): Anchor {
  const top = view.getBoundingClientRect().top;
  const children = container.children;
  // The children stand one below another: the first whose bottom is below the view's top.
  let low = 0;
  let high = children.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (children[middle]!.getBoundingClientRect().bottom > top) high = middle;
    else low = middle + 1;
  }
  const element = children[low] ?? null;
  return { element, offset: element ? offsetInView(element, view) : endInView(container, view) };
}

// A long reply in a scrolling region: its first part is drawn at once, those near the view as
// soon as they come near it, and the others while the page is idle; until then a part shows its
// text plain. Parts drawn above the view keep the view where it was. `rest`, the text past the
// blocks drawn, is plain.
function PartsInRegion({ blocks, rest, region }: { blocks: readonly string[]; rest: string; region: DrawRegion }) {
  const parts = partsOf(blocks);
  const [drawn, setDrawn] = useState<ReadonlySet<number>>(() => firstDrawn(parts));
  const container = useRef<HTMLDivElement>(null);
  const placeholders = useRef(new Map<Element, number>());
  // The same, by the index of their part.
  const waiting = useRef(new Map<number, Element>());
  const observer = useRef<IntersectionObserver | null>(null);
  const anchor = useRef<Anchor | null>(null);
  const placed = useRef(0);
  const current = useRef({ parts, drawn });
  useLayoutEffect(() => {
    current.current = { parts, drawn };
  });

  // Draws these parts; unless the reply has just been drawn, the view keeps its place.
  const draw = useCallback(
    (indices: number[], keep: boolean) => {
      const fresh = indices.filter((index) => !current.current.drawn.has(index));
      if (fresh.length === 0) return;
      const view = region.element();
      if (keep && view && container.current && anchor.current === null) anchor.current = anchorOf(container.current, view);
      for (const index of fresh) {
        const part = current.current.parts[index];
        if (part) drawnParts.set(part.text, true);
      }
      flushSync(() => setDrawn((before) => new Set([...before, ...fresh])));
    },
    [region],
  );

  // After the parts were drawn: the view moves by what the content above it moved.
  useLayoutEffect(() => {
    const kept = anchor.current;
    anchor.current = null;
    const view = region.element();
    if (!kept || !view || !container.current) return;
    let moved = 0;
    if (kept.element === null) {
      if (!region.keepsPlace(container.current)) moved = endInView(container.current, view) - kept.offset;
    } else if (kept.element.isConnected) moved = offsetInView(kept.element, view) - kept.offset;
    if (moved !== 0) view.scrollTop += moved;
  }, [drawn, region]);

  // Parts new in this drawing are drawn at once when they are near the view, once the region has
  // placed its view (after this drawing, before it is shown).
  useLayoutEffect(() => {
    const from = placed.current;
    placed.current = parts.length;
    if (parts.length <= from) return;
    queueMicrotask(() => {
      const view = region.element();
      if (!view) return;
      const box = view.getBoundingClientRect();
      const near: number[] = [];
      for (const [element, index] of placeholders.current) if (index >= from && nearView(element.getBoundingClientRect(), box)) near.push(index);
      draw(near, from > 0);
    });
  }, [parts.length, region, draw]);

  // While parts wait within `idleReach` of the view, they are drawn when the page is idle, once
  // the nearest of them has come within half that.
  const filling = useRef(false);
  const drawIdle = useCallback(
    (budget: number) => {
      const view = region.element();
      if (!view || waiting.current.size === 0) return 0;
      const start = performance.now();
      const box = view.getBoundingClientRect();
      const indices = [...waiting.current.keys()].sort((a, b) => a - b);
      const rect = (at: number) => waiting.current.get(indices[at]!)!.getBoundingClientRect();
      const away = (at: number) => {
        const { top, bottom } = rect(at);
        return Math.max(0, box.top - bottom, top - box.bottom);
      };
      // The first waiting part reaching below the view's top, and the one before it.
      let low = 0;
      let high = indices.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (rect(middle).bottom > box.top) high = middle;
        else low = middle + 1;
      }
      let up = low - 1;
      let down = low;
      let upAway = up >= 0 ? away(up) : Infinity;
      let downAway = down < indices.length ? away(down) : Infinity;
      if (!filling.current && Math.min(upAway, downAway) > idleReach / 2) return performance.now() - start;
      const chosen: number[] = [];
      let length = 0;
      for (;;) {
        const takeUp = upAway <= downAway;
        const distance = takeUp ? upAway : downAway;
        if (distance > idleReach) break;
        const index = indices[takeUp ? up : down]!;
        const part = current.current.parts[index];
        if (part) {
          if (chosen.length > 0 && (length + part.text.length) * costPerCharacter > budget) break;
          chosen.push(index);
          length += part.text.length;
        }
        if (takeUp) {
          up -= 1;
          upAway = up >= 0 ? away(up) : Infinity;
        } else {
          down += 1;
          downAway = down < indices.length ? away(down) : Infinity;
        }
      }
      filling.current = chosen.length > 0;
      const drawing = performance.now();
      draw(chosen, true);
      if (length > 0) costPerCharacter = (costPerCharacter + (performance.now() - drawing) / length) / 2;
      return performance.now() - start;
    },
    [region, draw],
  );
  useEffect(() => {
    if (waiting.current.size > 0) drawWhenIdle(drawIdle);
  });
  // Scrolling may bring waiting parts within reach.
  const several = parts.length > 1;
  useEffect(() => {
    const view = region.element();
    if (!view || !several) return;
    const scrolled = () => {
      if (waiting.current.size > 0) drawWhenIdle(drawIdle);
    };
    view.addEventListener('scroll', scrolled, { passive: true });
    return () => view.removeEventListener('scroll', scrolled);
  }, [region, drawIdle, several]);

  useEffect(
    () => () => {
      observer.current?.disconnect();
      observer.current = null;
    },
    [],
  );
  useEffect(() => () => stopDrawingWhenIdle(drawIdle), [drawIdle]);

  // Each placeholder is watched, with one callback per part, while it is shown.
  const watchers = useRef(new Map<number, (element: HTMLElement | null) => () => void>());
  const watch = (index: number) => {
    let watcher = watchers.current.get(index);
    if (!watcher) {
      watcher = (element) => {
        if (element) {
          placeholders.current.set(element, index);
          waiting.current.set(index, element);
          observe(element);
        }
        return () => {
          if (!element) return;
          placeholders.current.delete(element);
          if (waiting.current.get(index) === element) waiting.current.delete(index);
          observer.current?.unobserve(element);
        };
      };
      watchers.current.set(index, watcher);
    }
    return watcher;
  };
  const observe = (element: HTMLElement) => {
    if (!observer.current && typeof IntersectionObserver !== 'undefined') {
      observer.current = new IntersectionObserver(
        (entries) => {
          const near: number[] = [];
          for (const entry of entries) {
            const at = placeholders.current.get(entry.target);
            if (entry.isIntersecting && at !== undefined) near.push(at);
          }
          draw(near, true);
        },
        { root: region.element(), rootMargin: `${drawAheadViews * 100}% 0px` },
      );
    }
    observer.current?.observe(element);
  };

  return (
    <div className="markdown" ref={container}>
      {parts.map((part, index) =>
        drawn.has(index) ? <DrawnPart key={index} blocks={part.blocks} /> : <PlainPart key={index} text={part.text} watch={watch(index)} />,
      )}
      {rest !== '' && <Plain key="rest" text={rest} />}
    </div>
  );
}

const PlainPart = memo(function PlainPart({ text, watch }: { text: string; watch: (element: HTMLElement | null) => () => void }) {
  return (
    <p className="markdown-plain" ref={watch}>
      {plainPieces(plainText(text)).map((piece, index) => (
        <PlainPiece key={index} text={piece} />
      ))}
    </p>
  );
});

export const MarkdownText = memo(function MarkdownText({ text, streaming }: { text: string; streaming: boolean }) {
  const region = useContext(DrawRegionContext);
  if (region) {
    const { drawn, rest } = listBlocks(markdownBlocks(text));
    return (
      <Streaming.Provider value={streaming}>
        <PartsInRegion blocks={drawn} rest={rest} region={region} />
      </Streaming.Provider>
    );
  }
  // Outside a scrolling region, the reply is drawn whole, up to its bounds.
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
