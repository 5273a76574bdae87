// A reply's text as GitHub-flavoured Markdown. Raw HTML is dropped (neither rendered nor shown),
// images are named instead of loaded, links go through SafeLink with their address as written and
// code blocks through CodeBlock.
// The text is drawn block by block, each block parsed on its own, so that while a reply streams
// only its growing last block is parsed again, and when it ends no block is: only its code
// blocks are drawn again, to be highlighted.
import { createContext, memo, useContext, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { CodeBlock } from './CodeBlock';
import { dropScriptText } from './dropScriptText';
import { markdownBlocks } from './markdownBlocks';
import { SafeLink } from './SafeLink';
import { writtenLinkAddresses } from './writtenLinkAddresses';

const plugins = [remarkGfm, dropScriptText, writtenLinkAddresses];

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

// One text parsed as a whole.
export const MarkdownBlock = memo(function MarkdownBlock({ text }: { text: string }) {
  return (
    <Markdown remarkPlugins={plugins} skipHtml components={components}>
      {text}
    </Markdown>
  );
});

export const MarkdownText = memo(function MarkdownText({ text, streaming }: { text: string; streaming: boolean }) {
  return (
    <div className="markdown">
      <Streaming.Provider value={streaming}>
        {markdownBlocks(text).map((block, index) => (
          <MarkdownBlock key={index} text={block} />
        ))}
      </Streaming.Provider>
    </div>
  );
});
