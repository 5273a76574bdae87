// The shown conversation's rows, virtualised: only the rows in view (and three either side) are
// drawn, each measured once drawn. The list follows the end while the user stays near it.
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../controls';
import type { Message } from '../ipc';
import { MessageRow } from '../messages/MessageRow';
import { emptyResults, resultIndex, shownRows, type ResultIndex } from './shownRows';

export interface MessageListProps {
  messages: Message[];
  // The shown conversation is the one whose reply streams.
  active: boolean;
}

const followDistance = 100;

export function MessageList({ messages, active }: MessageListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  const [jumpShown, setJumpShown] = useState(false);

  const rows = useMemo(() => shownRows(messages), [messages]);
  const lastIndex = useRef<ResultIndex>(emptyResults);
  const results = useMemo(() => (lastIndex.current = resultIndex(messages, lastIndex.current)).map, [messages]);

  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 160,
    overscan: 3,
    getItemKey: (index) => rows[index]!.id,
  });

  const toEnd = useCallback(() => {
    if (rows.length > 0) virtualizer.scrollToIndex(rows.length - 1, { align: 'end' });
  }, [rows.length, virtualizer]);

  const onScroll = () => {
    const element = scroller.current;
    if (!element) return;
    const distance = element.scrollHeight - element.scrollTop - element.clientHeight;
    follow.current = distance < followDistance;
    setJumpShown(!follow.current);
  };

  const lastContent = rows.at(-1)?.content;
  const totalSize = virtualizer.getTotalSize();
  useEffect(() => {
    if (follow.current) toEnd();
  }, [lastContent, rows.length, totalSize, toEnd]);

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

  const jump = () => {
    follow.current = true;
    setJumpShown(false);
    toEnd();
  };

  return (
    <div className="message-list-wrap">
      <div className="message-list" role="region" aria-label="Messages" tabIndex={0} ref={scroller} onScroll={onScroll}>
        <div className="message-list-inner" style={{ height: totalSize }}>
          {virtualizer.getVirtualItems().map((item) => {
            const message = rows[item.index]!;
            const previous = item.index > 0 ? rows[item.index - 1] : undefined;
            return (
              <div
                key={item.key}
                className="virtual-message"
                data-index={item.index}
                ref={virtualizer.measureElement}
                style={{ transform: `translateY(${item.start}px)` }}
              >
                <MessageRow
                  message={message}
                  results={results}
                  continued={message.role === 'assistant' && previous?.role === 'assistant'}
                  active={active && item.index === rows.length - 1}
                />
              </div>
            );
          })}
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
