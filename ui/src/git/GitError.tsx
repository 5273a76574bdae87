// The git view's failure alert: the text with its line breaks, in a box of bounded height that
// scrolls when the text is longer (a program's output, for one) and then takes the keyboard focus
// for scrolling.
import { useLayoutEffect, useRef, useState } from 'react';

export function GitError({ text }: { text: string }) {
  const box = useRef<HTMLParagraphElement | null>(null);
  const [scrolls, setScrolls] = useState(false);

  useLayoutEffect(() => {
    const element = box.current;
    if (!element) return;
    element.scrollTop = 0;
    const measure = () => setScrolls(element.scrollHeight > element.clientHeight + 1);
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [text]);

  return (
    <p ref={box} className="notice notice-error git-error" role="alert" tabIndex={scrolls ? 0 : undefined}>
      {text}
    </p>
  );
}
