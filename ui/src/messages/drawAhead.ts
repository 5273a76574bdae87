// Readies the rows of a conversation before they are drawn: the blocks of every finished row are
// parsed off the page thread, and their code highlighted, so a row scrolled into view for the
// first time is drawn from what is ready rather than parsed and highlighted then. The rows
// nearest the end, where a conversation opens, go first.
import type { Nodes, Root } from 'mdast';
import type { Message } from '../ipc';
import { highlightAhead } from './highlightCode';
import { markdownBlocks } from './markdownBlocks';
import { boundBlocks, maxBlocks, routeOf } from './markdownBounds';
import { parseAhead } from './parseOffPage';

// Rows already asked for; a row's object stays the same while it does not change.
const readied = new WeakSet<Message>();

// The texts of a row that the message view draws as Markdown; a row of another shape than its
// type says has none to ready (the view shows what it can of it).
function rowTexts(message: Message): string[] {
  const texts = Array.isArray(message.blocks) ? message.blocks.map((block) => (block?.type === 'text' ? block.text : null)) : [message.content];
  return texts.filter((text): text is string => typeof text === 'string' && text !== '');
}

// Blocks parsed on the page thread when drawn; larger ones are parsed off it anyway.
function pageBlocks(text: string): string[] {
  return boundBlocks(markdownBlocks(text, maxBlocks + 1)).drawn.filter((block) => routeOf(block) === 'page');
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
