// A block's parse made off the page thread, for a block whose text may keep growing: one request
// at a time, and when it is answered the latest text is asked for, so a streaming block shows
// the newest parse while the next one runs.
import { useEffect, useRef, useState } from 'react';
import { parsedBefore, parseOffPage, type Parsed, type Parsing } from './parseOffPage';

// The parse of `text` or of an earlier text of the block; undefined before the first answer, and
// while `text` is null (the block is parsed elsewhere).
export function useOffPageParse(text: string | null): Parsed | undefined {
  const [answer, setAnswer] = useState<Parsed | undefined>(undefined);
  const wanted = useRef(text);
  const running = useRef<Parsing | null>(null);

  useEffect(() => {
    wanted.current = text;
    if (text === null || running.current) return;
    const ask = (asked: string) => {
      const request = parseOffPage(asked);
      running.current = request;
      void request.result.then((parsed) => {
        if (running.current !== request) return;
        running.current = null;
        setAnswer(parsed);
        const latest = wanted.current;
        if (latest !== null && latest !== asked) ask(latest);
      });
    };
    ask(text);
  }, [text]);

  useEffect(
    () => () => {
      running.current?.cancel();
      running.current = null;
    },
    [],
  );

  if (text === null) return undefined;
  return parsedBefore(text) ?? answer;
}
