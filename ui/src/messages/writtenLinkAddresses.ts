// A Markdown plug-in: each link carries its address as the reply wrote it. The renderer would
// %-escape it first, and SafeLink could no longer see a space, control or direction character in
// it; with the written address such a link stays plain text. A reference link takes the address
// of its first definition, as the renderer does.

interface Node {
  type: string;
  url?: string;
  identifier?: string;
  data?: { hProperties?: Record<string, unknown> };
  children?: Node[];
}

function each(node: Node, visit: (node: Node) => void): void {
  visit(node);
  for (const child of node.children ?? []) each(child, visit);
}

export function writtenLinkAddresses() {
  return (tree: Node) => {
    const definitions = new Map<string, string>();
    each(tree, (node) => {
      if (node.type === 'definition' && node.identifier !== undefined && node.url !== undefined && !definitions.has(node.identifier))
        definitions.set(node.identifier, node.url);
    });
    each(tree, (node) => {
      const url =
        node.type === 'link' ? node.url : node.type === 'linkReference' && node.identifier !== undefined ? definitions.get(node.identifier) : undefined;
      if (url !== undefined) node.data = { ...node.data, hProperties: { ...node.data?.hProperties, href: url } };
    });
  };
}
