// Readies the rows of a conversation before they are drawn: the blocks of every finished row are
// parsed off the page thread, and their code highlighted, so a row or a part of a long row
// scrolled into view for the first time is drawn from what is ready rather than parsed and
// highlighted then. The rows nearest the end, where a conversation opens, go first, and each
// row from its end.
import type { Nodes, Root } from 'mdast';
import type { Message } from '../ipc';
import { highlightAhead } from './highlightCode';
import { markdownBlocks } from './markdownBlocks';
import { routeOf } from './markdownBounds';
import { parseAhead } from './parseOffPage';

// Rows already asked for; a row's object stays the same while it does not change.
const readied = new WeakSet<Message>();

// The texts of a row that the message view draws as Markdown; a row of another shape than its
// type says has none to ready (the view shows what it can of it).
function rowTexts(message: Message): string[] {
  const texts = Array.isArray(message.blocks) ? message.blocks.map((block) => (block?.type === 'text' ? block.text : null)) : [message.content];
  return texts.filter((text): text is string => typeof text === 'string' && text !== '');
}

// Blocks parsed on the page thread when drawn (larger ones are parsed off it anyway): those of the
// row's last `readyLength` characters, from its end, where the row is first seen.
export const readyLength = 256 * 1024;

function pageBlocks(text: string): string[] {
  const blocks = markdownBlocks(text);
  const ready: string[] = [];
  let length = 0;
  for (let index = blocks.length - 1; index >= 0 && length < readyLength; index -= 1) {
    const block = blocks[index]!;
    length += block.length;
    if (routeOf(block) === 'page') ready.push(block);
  }
  return ready;
}

function codeOf(tree: Root, highlight: (code: string, language: string) => void): void {
  const stack: Nodes[] = [tree];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (node.type === 'code') highlight(node.value, node.lang ?? 'text');
    else if ('children' in node) stack.push(...node.children);
  }
}

export function drawAhead(rows: readonly Message[], theme: string): void {
  const texts: string[] = [];
  for (let index = rows.length - 1; index >= 0; index -= 1) {
    const row = rows[index]!;
    if (row.status === 'streaming' || row.status === 'pending' || readied.has(row)) continue;
    readied.add(row);
    for (const text of rowTexts(row)) texts.push(...pageBlocks(text));
  }
  if (texts.length === 0) return;
  parseAhead(texts, (_text, tree) => codeOf(tree, (code, language) => highlightAhead(code, language, theme)));
}
