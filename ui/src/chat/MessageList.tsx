// The shown conversation's rows, virtualised: only the rows in view (and three either side) are
// drawn, each measured once drawn. The drawn rows stand in the normal flow between two spacers
// for the rows not drawn, so a growing last row lengthens the list in the same layout, and
// following the end is one scroll after each commit rather than a scroll that waits for the
// row's measurement. The list follows the end while the user stays near it.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Button, ErrorBoundary } from '../controls';
import type { Message } from '../ipc';
import { drawAhead } from '../messages/drawAhead';
import { DrawRegionContext, type DrawRegion } from '../messages/drawRegion';
import { MessageRow } from '../messages/MessageRow';
import { PlainRow } from '../messages/PlainRow';
import { workspaceStore } from '../workspace/workspaceStore';
import { RowHeights } from './rowHeights';
import { emptyResults, resultIndex, shownRows, type ResultIndex } from './shownRows';

export interface MessageListProps {
  messages: Message[];
  // The shown conversation is the one whose reply streams.
  active: boolean;
}

const followDistance = 100;

export function MessageList({ messages, active }: MessageListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [heights] = useState(() => new RowHeights());
  const follow = useRef(true);
  const [jumpShown, setJumpShown] = useState(false);

  const rows = useMemo(() => shownRows(messages), [messages]);
  const theme = workspaceStore((state) => state.theme);
  useEffect(() => drawAhead(rows, theme), [rows, theme]);
  const lastIndex = useRef<ResultIndex>(emptyResults);
  const results = useMemo(() => (lastIndex.current = resultIndex(messages, lastIndex.current)).map, [messages]);

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => heights.guess(rows[index]!),
    overscan: 3,
    getItemKey: (index) => rows[index]!.id,
    // A row above the view measured at another height than guessed moves the view by the
    // difference from where it stands now, so a scroll the list has not heard of yet stays.
    scrollToFn: (offset, { adjustments, behavior }, instance) => {
      const element = instance.scrollElement;
      if (!element) return;
      if (adjustments) element.scrollTop += adjustments;
      else element.scrollTo({ top: offset, behavior });
    },
  });

  // Long replies draw their parts near the view at once and the others while the page is idle. The
  // list keeps the view in place when a row wholly above it changes height, unless the view is
  // moving up.
  const region = useMemo<DrawRegion>(
    () => ({
      element: () => scroller.current,
      keepsPlace: (element) => {
        const index = Number(element.closest<HTMLElement>('.virtual-message')?.dataset.index);
        const item = virtualizer.measurementsCache[index];
        return item !== undefined && item.end <= (virtualizer.scrollOffset ?? 0) && virtualizer.scrollDirection !== 'backward';
      },
    }),
    [virtualizer],
  );

  const toEnd = useCallback(() => {
    const element = scroller.current;
    // The browser keeps the offset within the list's length.
    if (element) element.scrollTop = element.scrollHeight;
  }, []);

  // Following stops only when the user scrolls up away from the end: the region shrinking under a
  // question, or rows above being measured, moves the end without any wish to leave it.
  const lastTop = useRef(0);
  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const distance = element.scrollHeight - element.scrollTop - element.clientHeight;
    if (distance < followDistance) follow.current = true;
    else if (element.scrollTop < lastTop.current) follow.current = false;
    lastTop.current = element.scrollTop;
    setJumpShown(!follow.current);
  };

  // When the rows change or are measured, the end stays in view while followed: before the frame
  // is drawn, in the one layout it needs anyway.
  const totalSize = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    if (follow.current) toEnd();
  }, [rows, totalSize, toEnd]);

  // The region shrinks when a question or a taller draft takes space below it: keep the end in view.
  useEffect(() => {
    const element = scroller.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (follow.current) toEnd();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [toEnd]);

  // The width rows wrap their text in, for the guesses of their heights.
  useLayoutEffect(() => {
    const element = inner.current;
    if (!element) return;
    heights.setWidth(element.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => {
      if (entry) heights.setWidth(entry.contentRect.width);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [heights]);

  const jump = () => {
    follow.current = true;
    setJumpShown(false);
    toEnd();
  };

  const items = virtualizer.getVirtualItems();
  const above = items[0]?.start ?? 0;
  const below = items.length > 0 ? Math.max(0, totalSize - items.at(-1)!.end) : 0;

  return (
    <div className="message-list-wrap">
      <div className="message-list" role="region" aria-label="Messages" tabIndex={0} ref={scroller} onScroll={onScroll}>
        <div className="message-list-inner" ref={inner} style={{ paddingTop: above, paddingBottom: below }}>
          <DrawRegionContext.Provider value={region}>
            {items.map((item) => {
              const message = rows[item.index]!;
              const previous = item.index > 0 ? rows[item.index - 1] : undefined;
              const continued = message.role === 'assistant' && previous?.role === 'assistant';
              return (
                <div key={item.key} className="virtual-message" data-index={item.index} ref={virtualizer.measureElement}>
                  <ErrorBoundary resetKeys={[message]} fallback={() => <PlainRow message={message} continued={continued} />}>
                    <MessageRow message={message} results={results} continued={continued} active={active && item.index === rows.length - 1} />
                  </ErrorBoundary>
                </div>
              );
            })}
          </DrawRegionContext.Provider>
        </div>
      </div>
      {jumpShown && (
        <Button variant="outline" size="small" className="jump-latest" onClick={jump}>
          <ArrowDown size={14} aria-hidden />
          Latest response
        </Button>
      )}
    </div>
  );
}
