// What a row shows when drawing it failed: its text as written, with a short notice, in the row's
// own frame. Reads the stored row defensively, as it may be of the wrong shape.
import type { Message } from '../ipc';

function blockText(block: unknown): string | null {
  if (typeof block !== 'object' || block === null) return null;
  const { type, text } = block as Record<string, unknown>;
  return type === 'text' && typeof text === 'string' ? text : null;
}

// The row's text: its text blocks, else its content.
export function plainTextOf(message: Message): string {
  const blocks: unknown = message.blocks;
  const texts = Array.isArray(blocks) ? blocks.map(blockText).filter((text) => text !== null) : [];
  if (texts.length > 0) return texts.join('\n\n');
  return typeof message.content === 'string' ? message.content : '';
}

export function PlainRow({ message, continued }: { message: Message; continued: boolean }) {
  const user = message.role === 'user';
  const classes = ['message-row', `message-${user ? 'user' : 'assistant'}`, continued && 'message-continued'].filter(Boolean).join(' ');
  return (
    <article className={classes} aria-label={user ? 'Your message' : 'Assistant response'}>
      {!continued && (
        <header className="message-heading">
          <span className="message-author">{user ? 'You' : 'Assistant'}</span>
        </header>
      )}
      <div className="message-content">
        <p className="message-plain">{plainTextOf(message)}</p>
      </div>
      <p className="message-notice" role="status">
        This message could not be drawn, so it is shown as plain text.
      </p>
    </article>
  );
}
