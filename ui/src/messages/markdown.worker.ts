// Parses Markdown blocks off the page thread, one request at a time. Answers {id, tree}, or
// {id, trees} for a request of many texts; a tree is null when the block is shown as plain
// text. The page stops a worker that takes too long.
import { parseBlock } from './markdownParse';
import type { ParseAnswer, ParseRequest, PrefetchAnswer, PrefetchRequest } from './markdownProtocol';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest | PrefetchRequest>) => void) | null;
  postMessage(answer: ParseAnswer | PrefetchAnswer): void;
};

scope.onmessage = ({ data }) =>
  scope.postMessage('texts' in data ? { id: data.id, trees: data.texts.map(parseBlock) } : { id: data.id, tree: parseBlock(data.text) });
