// Parses Markdown blocks off the page thread, one request at a time. Answers {id, tree}; tree is
// null when the block is shown as plain text. The page stops a worker that takes too long.
import { parseBlock } from './markdownParse';
import type { ParseAnswer, ParseRequest } from './markdownProtocol';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(answer: ParseAnswer): void;
};

scope.onmessage = ({ data: { id, text } }) => scope.postMessage({ id, tree: parseBlock(text) });
