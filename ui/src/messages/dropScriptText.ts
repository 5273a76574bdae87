// A Markdown plug-in: the text between inline <script>, <style>, <textarea> or <title> tags is
// dropped along with the tags, so raw HTML shows nothing of itself, not even its script's body.
// (Block-level HTML and the tags themselves are skipped by the renderer.) Only text within a
// block is dropped: the blocks after an HTML block are Markdown, whatever tag it leaves open. The
// tree is walked without recursion, however deep it is.

interface Node {
  type: string;
  value?: string;
  children?: Node[];
}

const opening = /^<(script|style|textarea|title)(?=[\s>/])/i;
// Nodes whose children are blocks.
const blocks = new Set(['root', 'blockquote', 'listItem', 'footnoteDefinition']);

function dropAmong(node: Node & { children: Node[] }): void {
  const kept: Node[] = [];
  let closing: RegExp | null = null;
  for (const child of node.children) {
    if (closing) {
      if (child.type === 'html' && closing.test(child.value ?? '')) closing = null;
      continue;
    }
    const tag = child.type === 'html' ? opening.exec(child.value ?? '') : null;
    if (tag && !new RegExp(`</${tag[1]}\\s*>`, 'i').test(child.value ?? '')) closing = new RegExp(`^</${tag[1]}\\s*>`, 'i');
    kept.push(child);
  }
  node.children = kept;
}

export function dropScriptText() {
  return (tree: Node) => {
    const stack = [tree];
    while (stack.length > 0) {
      const node = stack.pop()!;
      if (!node.children) continue;
      if (!blocks.has(node.type)) dropAmong(node as Node & { children: Node[] });
      for (const child of node.children) stack.push(child);
    }
  };
}
