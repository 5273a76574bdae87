// A fenced code block: plain until the highlight worker's markup for it arrives; re-highlighted
// when the code, its language or the theme changes, and never while the reply still streams.
import { isValidElement, memo, useEffect, useState, type ReactNode } from 'react';
import { workspaceStore } from '../workspace/workspaceStore';
import { highlightCode, highlightedBefore } from './highlightCode';

export interface CodeBlockProps {
  // The code element the Markdown renderer produced.
  children?: ReactNode;
  streaming: boolean;
}

// The code element's text and language ("text" when it names none).
export function codeOf(children: ReactNode): { code: string; language: string } {
  const element = Array.isArray(children) ? children.find(isValidElement) : children;
  if (!isValidElement<{ className?: unknown; children?: unknown }>(element)) return { code: '', language: 'text' };
  const { className, children: text } = element.props;
  const code = typeof text === 'string' ? text : Array.isArray(text) ? text.filter((part) => typeof part === 'string').join('') : '';
  const named = typeof className === 'string' ? className.split(' ').find((name) => name.startsWith('language-')) : undefined;
  return { code, language: named ? named.slice('language-'.length) : 'text' };
}

export const CodeBlock = memo(function CodeBlock({ children, streaming }: CodeBlockProps) {
  const { code, language } = codeOf(children);
  // The renderer keeps the fence's last line feed; it is no line of the code.
  const text = code.endsWith('\n') ? code.slice(0, -1) : code;
  const theme = workspaceStore((state) => state.theme);
  const key = `${theme}\u0000${language}\u0000${text}`;
  const [answer, setAnswer] = useState<{ html: string; for: string } | null>(null);
  // Markup made before for the same code, language and theme shows at once.
  const html = streaming ? undefined : answer?.for === key ? answer.html : highlightedBefore(text, language, theme);
  const missing = html === undefined;

  useEffect(() => {
    if (streaming || !missing) return;
    const request = highlightCode(text, language, theme);
    let current = true;
    void request.result.then((html) => {
      if (current && html !== null) setAnswer({ html, for: key });
    });
    return () => {
      current = false;
      request.cancel();
    };
  }, [text, language, theme, streaming, key, missing]);

  // Only the worker's own markup is ever inserted, and only for the inputs it was made for.
  if (html !== undefined) return <div className="highlighted-code" data-language={language} dangerouslySetInnerHTML={{ __html: html }} />;
  return (
    <pre className="code-block" data-language={language}>
      <code>{text}</code>
    </pre>
  );
});
