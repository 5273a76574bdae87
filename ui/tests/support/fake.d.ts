// The fake backend's controller, window.__fake (see fake-backend.js).
export interface FakeCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
  at: number;
}

export interface FakeChannel {
  id: number;
  send(message: unknown, seq?: number): void;
}

// The fake workspace's state (fake-workspace.js); tests may change it.
export interface FakeState {
  conversations: { id: string; title: string; createdAt: string; updatedAt: string; projectId: string | null; pinned: boolean }[];
  projects: { id: string; name: string; path: string }[];
  theme: string;
  schemaVersion: number | null;
  models: { id: string; display_name: string }[];
  skills: unknown[];
  pickedFolder: string | null;
  [key: string]: unknown;
}

export interface Fake {
  state: FakeState;
  calls: FakeCall[];
  errors: string[];
  on(cmd: string, handler: (args: Record<string, unknown>, call: FakeCall) => unknown): void;
  answer(cmd: string, value: unknown): void;
  reject(cmd: string, reason: unknown): void;
  throwOn(cmd: string, message: string): void;
  delay(cmd: string, ms: number): void;
  hold(cmd: string, on?: boolean): void;
  heldCalls(cmd: string): FakeCall[];
  release(cmd: string, value?: unknown, index?: number): void;
  fail(cmd: string, reason: unknown, index?: number): void;
  named(cmd: string): FakeCall[];
  last(cmd: string): FakeCall | undefined;
  commands(): string[];
  emit(event: string, payload?: unknown): number;
  listening(event: string): boolean;
  channel(id: number): FakeChannel;
  channelOf(cmd: string, key?: string): FakeChannel;
}

declare global {
  interface Window {
    __fake: Fake;
  }
}
