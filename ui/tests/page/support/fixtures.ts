// Workspace fixtures for page tests.
export interface ConversationFixture {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  projectId: string | null;
  pinned: boolean;
}

export const projects = [
  { id: 'p-web', name: 'web', path: '/home/ada/src/web' },
  { id: 'p-api', name: 'api', path: '/home/ada/src/api' },
];

let minute = 0;
// Conversations made later are newer.
export function conversation(title: string, projectId: string | null = null, pinned = false): ConversationFixture {
  minute += 1;
  const at = new Date(Date.UTC(2026, 11, 1, 8, minute)).toISOString();
  return { id: `c-${title.toLowerCase().replace(/[^a-z0-9]+/g, '-')}`, title, createdAt: at, updatedAt: at, projectId, pinned };
}
