// A reply's text as GitHub-flavoured Markdown. Raw HTML is dropped (neither rendered nor shown),
// images are named instead of loaded, links go through SafeLink and code blocks through CodeBlock.
import { memo } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { CodeBlock } from './CodeBlock';
import { dropScriptText } from './dropScriptText';
import { SafeLink } from './SafeLink';

const plugins = [remarkGfm, dropScriptText];

function components(streaming: boolean): Components {
  return {
    pre: ({ children }) => <CodeBlock streaming={streaming}>{children}</CodeBlock>,
    img: ({ alt }) => <span className="message-image-label">[Image: {alt || 'image'}]</span>,
    a: ({ href, children }) => <SafeLink href={href}>{children}</SafeLink>,
  };
}

const finished = components(false);
const streamingComponents = components(true);

export const MarkdownText = memo(function MarkdownText({ text, streaming }: { text: string; streaming: boolean }) {
  return (
    <div className="markdown">
      <Markdown remarkPlugins={plugins} skipHtml components={streaming ? streamingComponents : finished}>
        {text}
      </Markdown>
    </div>
  );
});
