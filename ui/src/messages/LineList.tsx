// A long text in its scrolling parent, drawn only where it can be seen: one span per row (see
// lineRows), each measured once drawn, between the parent's padding for the rows not drawn.
// Ctrl+A in the focused parent selects the whole text and copying that selection copies all of it,
// also the rows not drawn. At its end, the parent stays at the end while rows there are measured.
import { useVirtualizer, type Rect, type Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent } from 'react';
import { VisibleText } from '../permissions/VisibleText';
import { visibleText } from '../permissions/visibleText';
import { lineRows, type LineRows } from './lineRows';

export interface LineListProps {
  text: string;
  className: string;
  // Reads the lines once and gives the class of each, by its index.
  lineClasses?: (lines: readonly string[]) => LineClass;
  // Hidden characters drawn by name.
  reveal?: boolean;
  // Every line ends with a line feed, also the last one.
  feedLast?: boolean;
  // Lines wrap where they are drawn, so a long one may be drawn as several rows.
  wraps?: boolean;
}

// Characters of a line in one row, where lines wrap.
const rowLimit = 1000;
// Rows drawn beyond the seen ones on either side.
const overscan = 8;
const fallbackLineHeight = 20;

export type LineClass = (line: number) => string | undefined;

export function LineList({ text, className, lineClasses, reveal = false, feedLast = false, wraps = true }: LineListProps) {
  // A new text starts a new list: sizes measured for the old rows mean nothing for the new ones.
  const drawn = useMemo(() => {
    const lines = text.split('\n');
    return { rows: lineRows(lines, wraps ? rowLimit : Infinity, reveal), lineClass: lineClasses?.(lines), id: (nextId += 1) };
  }, [text, wraps, reveal, lineClasses]);
  const whole = useCallback(() => (reveal ? visibleText(text) : text), [text, reveal]);
  return <Rows key={drawn.id} rows={drawn.rows} whole={whole} className={className} lineClass={drawn.lineClass} reveal={reveal} feedLast={feedLast} />;
}

let nextId = 0;

interface Frame {
  code: HTMLElement;
  scroller: HTMLElement;
  lineHeight: number;
  // The scroller's size when the list began.
  first: Rect;
}

interface RowsProps {
  rows: LineRows;
  whole(): string;
  className: string;
  lineClass?: LineClass;
  reveal: boolean;
  feedLast: boolean;
}

function Rows({ rows, whole, className, lineClass, reveal, feedLast }: RowsProps) {
  // Known once the element is in its parent, before the first paint.
  const [frame, setFrame] = useState<Frame | null>(null);
  const codeRef = useCallback((code: HTMLElement | null) => {
    const scroller = code?.parentElement;
    if (!code || !scroller) return;
    const lineHeight = parseFloat(getComputedStyle(code).lineHeight);
    setFrame({ code, scroller, lineHeight: Number.isFinite(lineHeight) ? lineHeight : fallbackLineHeight, first: viewport(scroller) });
  }, []);

  const count = rows.line.length;
  const virtualizer = useVirtualizer({
    count,
    enabled: frame !== null,
    getScrollElement: () => frame?.scroller ?? null,
    estimateSize: () => frame?.lineHeight ?? fallbackLineHeight,
    initialRect: frame?.first ?? { width: 0, height: 0 },
    initialOffset: () => frame?.scroller.scrollTop ?? 0,
    observeElementRect: observeViewport,
    measureElement: (element, entry) => measureRow(element, entry, frame?.lineHeight ?? fallbackLineHeight),
    overscan,
  });

  useStayAtEnd(frame?.scroller ?? null, virtualizer.getTotalSize());
  useSelectAll(frame);

  const items = virtualizer.getVirtualItems();
  const onCopy = (event: ClipboardEvent<HTMLElement>) => {
    if (items.length === count || !holdsAll(event.currentTarget)) return;
    event.preventDefault();
    event.clipboardData.setData('text/plain', whole());
  };

  const above = items[0]?.start ?? 0;
  const below = items.length > 0 ? Math.max(0, virtualizer.getTotalSize() - items.at(-1)!.end) : 0;
  return (
    <code className={className} ref={codeRef} onCopy={onCopy} style={above > 0 || below > 0 ? { paddingTop: above, paddingBottom: below } : undefined}>
      {items.map((item) => {
        const line = rows.line[item.index]!;
        const end = rows.end[item.index]!;
        const piece = rows.lines[line]!.slice(rows.start[item.index], end);
        const feed = end === rows.lines[line]!.length && (feedLast || line < rows.lines.length - 1);
        return (
          <span key={item.key} className={lineClass?.(line)} data-index={item.index} ref={virtualizer.measureElement}>
            {reveal ? <VisibleText text={piece} /> : piece}
            {feed && '\n'}
          </span>
        );
      })}
    </code>
  );
}

// A parent that grows with its content up to a maximum height shows that much once filled:
// the first drawing fills it at once rather than a row at a time.
function viewport(element: HTMLElement): Rect {
  const most = parseFloat(getComputedStyle(element).maxHeight);
  return { width: element.clientWidth, height: Number.isFinite(most) ? Math.max(element.clientHeight, most) : element.clientHeight };
}

function observeViewport(instance: Virtualizer<HTMLElement, Element>, report: (rect: Rect) => void) {
  const element = instance.scrollElement;
  if (!element) return;
  report(viewport(element));
  const observer = new ResizeObserver(() => report(viewport(element)));
  observer.observe(element);
  return () => observer.disconnect();
}

// Heights as laid out, not rounded: rows of 20.4 px would otherwise drift from their places. A
// row of one line, laid out on the layout's own grid, counts as the line height it was estimated
// at, so that measuring it changes nothing.
function measureRow(element: Element, entry: ResizeObserverEntry | undefined, lineHeight: number): number {
  const height = entry?.borderBoxSize[0]?.blockSize ?? element.getBoundingClientRect().height;
  return Math.abs(height - lineHeight) < 0.05 ? lineHeight : height;
}

// Whether the selection runs from before the first drawn row to after the last one.
function holdsAll(code: HTMLElement): boolean {
  const selection = window.getSelection();
  const first = code.firstElementChild;
  const last = code.lastElementChild;
  if (!selection || selection.rangeCount === 0 || !first || !last) return false;
  const range = selection.getRangeAt(0);
  return range.comparePoint(first, 0) === 0 && range.comparePoint(last, last.childNodes.length) === 0;
}

// Keeps a parent scrolled to its end there while the rows at the end are measured.
function useStayAtEnd(scroller: HTMLElement | null, totalSize: number) {
  const atEnd = useRef(false);
  useEffect(() => {
    if (!scroller) return;
    const onScroll = () => {
      atEnd.current = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight < 1;
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    return () => scroller.removeEventListener('scroll', onScroll);
  }, [scroller]);
  useLayoutEffect(() => {
    if (scroller && atEnd.current) scroller.scrollTop = scroller.scrollHeight;
  }, [scroller, totalSize]);
}

// Ctrl+A (Cmd+A) in the focused parent selects the list's text rather than the page.
function useSelectAll(frame: Frame | null) {
  useEffect(() => {
    if (!frame) return;
    const { code, scroller } = frame;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.target !== scroller || event.key.toLowerCase() !== 'a' || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      event.preventDefault();
      window.getSelection()?.selectAllChildren(code);
    };
    scroller.addEventListener('keydown', onKeyDown);
    return () => scroller.removeEventListener('keydown', onKeyDown);
  }, [frame]);
}
