// A block parsed as the renderer parses it (GitHub-flavoured Markdown, default options), or null
// when the tree is too deep or too large to draw, or the parse failed.
import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { treeFits } from './markdownBounds';

const parser = unified().use(remarkParse).use(remarkGfm).freeze();

export function parseBlock(text: string): Root | null {
  try {
    const tree = parser.parse(text);
    return treeFits(tree) ? tree : null;
  } catch {
    // Nested past the stack: shown as plain text.
    return null;
  }
}
