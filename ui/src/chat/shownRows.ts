// What the message list derives from a conversation's rows: the rows it shows and the result of
// each tool call. The result map keeps its identity while no result changed, so rows that did
// not change are not drawn again while the last one streams.
import type { Message } from '../ipc';
import type { ToolResults } from '../messages/MessageRow';
import type { ToolResult } from '../messages/toolLabels';

export function shownRows(messages: readonly Message[]): Message[] {
  return messages.filter((message) => message.role === 'user' || message.role === 'assistant');
}

export interface ResultIndex {
  // The blocks the map was built from, in order.
  blocks: readonly ToolResult[];
  map: ToolResults;
}

export const emptyResults: ResultIndex = { blocks: [], map: new Map() };

// The "tool_result" blocks of every row (tool rows included), by tool call id; the previous
// index is kept when it was built from the very same blocks.
export function resultIndex(messages: readonly Message[], previous: ResultIndex = emptyResults): ResultIndex {
  const blocks: ToolResult[] = [];
  for (const message of messages) for (const block of message.blocks ?? []) if (block.type === 'tool_result') blocks.push(block);
  if (blocks.length === previous.blocks.length && blocks.every((block, index) => block === previous.blocks[index])) return previous;
  const map = new Map<string, ToolResult>();
  for (const block of blocks) if (!map.has(block.tool_use_id)) map.set(block.tool_use_id, block);
  return { blocks, map };
}
