// Rows and events of conversations for the page tests of the conversation view.
import type { Block, Message, PermissionRequest } from '../../src/ipc/records';

export const model = { id: 'm1', display_name: 'Model One' };

export function row(id: string, role: Message['role'], content: string, extra: Partial<Message> = {}): Message {
  return {
    id,
    conversationId: 'c-notes',
    role,
    content,
    model: role === 'assistant' ? 'm1' : null,
    status: 'complete',
    errorMessage: null,
    inputTokens: null,
    outputTokens: null,
    blocks: null,
    ...extra,
  };
}

export const toolUse = (id: string, name: string, input: unknown): Block => ({ type: 'tool_use', id, name, input });
export const toolResult = (id: string, content: string, isError = false): Block => ({ type: 'tool_result', tool_use_id: id, content, is_error: isError });

export function commandRequest(id: string, detail: string): PermissionRequest {
  const lines = detail.replace(/\n$/, '').split('\n').length;
  return { id, toolUseId: `t-${id}`, kind: 'command', title: lines === 1 ? 'Run a command' : `Run a ${lines}-line command`, detail };
}

export function editRequest(id: string, path: string, diff: string): PermissionRequest {
  return { id, toolUseId: `t-${id}`, kind: 'edit', title: `Edit ${path}`, detail: diff };
}

// Puts stored rows in the fake backend before the page loads (a setup function).
export function storeRows(fake: { state: Record<string, unknown> }, data: unknown) {
  fake.state.messages = data;
}

// A reply using every kind of Markdown the view draws, with links and HTML of every kind.
export const markdownReply = [
  '## Release checklist',
  '',
  'Here is what is left, with **bold**, _emphasis_, ~~struck~~ and `inline code`.',
  '',
  '| Step | Owner | State |',
  '| --- | --- | --- |',
  '| Build | Ada | done |',
  '| Sign | Lin | open |',
  '',
  '- [x] Write the notes',
  '- [ ] Tag the release',
  '',
  '```ts',
  'export function add(a: number, b: number): number {',
  '  return a + b; // sum',
  '}',
  '```',
  '',
  '```python',
  'def greet(name: str) -> str:',
  '    return f"Hello, {name}!"',
  '```',
  '',
  '```bash',
  'for f in *.log; do gzip "$f"; done',
  '```',
  '',
  '```zzz',
  'plain words in an unknown language',
  '```',
  '',
  '> Quoted advice stays muted.',
  '',
  'Links: [the docs](https://example.com/docs), [LOUD](HTTP://EXAMPLE.COM/LOUD), [mail](mailto:ada@example.com), [relative](/settings), [script](javascript:alert(1)), [data](data:text/html,hi) and www.example.org.',
  '',
  'Raw HTML: <b>not bold</b> <img src="https://example.com/pixel.png"> <script>window.__pwned = true</script> done.',
  '',
  '<div onclick="window.__pwned = true">a block of html</div>',
  '',
  '![the logo](https://example.com/logo.png) and ![](https://example.com/other.png)',
].join('\n');
