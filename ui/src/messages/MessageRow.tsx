// One row of a conversation: who wrote it, its text and tool calls, and how it ended.
import { memo } from 'react';
import type { Block, Message } from '../ipc';
import { MarkdownText } from './MarkdownText';
import { ToolCard } from './ToolCard';
import type { ToolResult } from './toolLabels';

export type ToolResults = ReadonlyMap<string, ToolResult>;

export interface MessageRowProps {
  message: Message;
  // The "tool_result" block of each tool call, by the call's id.
  results: ToolResults;
  // This assistant row follows another assistant row.
  continued: boolean;
  // This is the last row of the conversation whose reply is streaming.
  active: boolean;
}

function placeholder(message: Message): string {
  if (message.status === 'streaming') return 'Thinking…';
  if (message.status === 'complete') return 'No text returned.';
  return 'No response text was received.';
}

function BlockView({ block, results, active }: { block: Block; results: ToolResults; active: boolean }) {
  if (block.type === 'text') return <MarkdownText text={block.text} streaming={false} />;
  if (block.type === 'tool_use') return <ToolCard call={block} result={results.get(block.id)} active={active} />;
  return null;
}

export const MessageRow = memo(function MessageRow({ message, results, continued, active }: MessageRowProps) {
  const user = message.role === 'user';
  const streaming = message.status === 'streaming';
  const usesTools = message.blocks?.some((block) => block.type === 'tool_use') ?? false;
  const classes = ['message-row', `message-${message.role}`, continued && 'message-continued'].filter(Boolean).join(' ');
  return (
    <article className={classes} aria-label={user ? 'Your message' : 'Assistant response'}>
      {!continued && (
        <header className="message-heading">
          <span className="message-author">{user ? 'You' : 'Assistant'}</span>
          {message.model ? <span className="message-model">{message.model}</span> : null}
        </header>
      )}
      <div className="message-content">
        {message.blocks !== null ? (
          message.blocks.map((block, index) => <BlockView key={index} block={block} results={results} active={active} />)
        ) : message.content !== '' ? (
          <MarkdownText text={message.content} streaming={streaming} />
        ) : (
          <p className="response-placeholder">{placeholder(message)}</p>
        )}
      </div>
      {streaming && (
        <p className="stream-status" role="status">
          Responding…
        </p>
      )}
      {message.errorMessage ? (
        <p className="message-error" role={message.status === 'failed' ? 'alert' : 'status'}>
          {message.errorMessage}
        </p>
      ) : null}
      {!streaming && !usesTools && message.outputTokens !== null && (
        <p className="message-usage">
          {message.inputTokens ?? '—'} input · {message.outputTokens} output tokens
        </p>
      )}
    </article>
  );
});
