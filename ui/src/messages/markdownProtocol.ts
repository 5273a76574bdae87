// The messages between the page and the Markdown worker.
import type { Root } from 'mdast';

export interface ParseRequest {
  id: number;
  text: string;
}

export interface ParseAnswer {
  id: number;
  // The parsed block, or null when it is too deep or too large to draw (or failed to parse).
  tree: Root | null;
}

// Blocks parsed ahead of being drawn, many to a message: answered {id, trees} in the same order.
export interface PrefetchRequest {
  id: number;
  texts: string[];
}

export interface PrefetchAnswer {
  id: number;
  trees: (Root | null)[];
}
