// A Markdown plug-in: the text between inline <script>, <style>, <textarea> or <title> tags is
// dropped along with the tags, so raw HTML shows nothing of itself, not even its script's body.
// (Block-level HTML and the tags themselves are skipped by the renderer.)

interface Node {
  type: string;
  value?: string;
  children?: Node[];
}

const opening = /^<(script|style|textarea|title)(?=[\s>/])/i;

function dropIn(node: Node): void {
  if (!node.children) return;
  const kept: Node[] = [];
  let closing: RegExp | null = null;
  for (const child of node.children) {
    if (closing) {
      if (child.type === 'html' && closing.test(child.value ?? '')) closing = null;
      continue;
    }
    const tag = child.type === 'html' ? opening.exec(child.value ?? '') : null;
    if (tag && !new RegExp(`</${tag[1]}\\s*>`, 'i').test(child.value ?? '')) closing = new RegExp(`^</${tag[1]}\\s*>`, 'i');
    dropIn(child);
    kept.push(child);
  }
  node.children = kept;
}

export function dropScriptText() {
  return (tree: Node) => dropIn(tree);
}
