// The records the backend commands take and answer, as the page sees them.

export interface Conversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  projectId: string | null;
  pinned: boolean;
}

export interface Project {
  id: string;
  name: string;
  path: string;
}

export interface WorkspaceSnapshot {
  conversations: Conversation[];
  projects: Project[];
  theme: string;
  schemaVersion: number | null;
}

export interface Model {
  id: string;
  display_name: string;
}

export type Block =
  | { type: 'text'; text: string }
  | { type: 'tool_use'; id: string; name: string; input: unknown }
  | { type: 'tool_result'; tool_use_id: string; content: string; is_error: boolean };

export type MessageRole = 'system' | 'user' | 'assistant' | 'tool';
export type MessageStatus = 'pending' | 'streaming' | 'complete' | 'failed' | 'cancelled';

export interface Message {
  id: string;
  conversationId: string;
  role: MessageRole;
  content: string;
  model: string | null;
  status: MessageStatus;
  errorMessage: string | null;
  inputTokens: number | null;
  outputTokens: number | null;
  blocks: Block[] | null;
}

export type PermissionKind = 'edit' | 'command';
export type PermissionDecision = 'allowOnce' | 'allowAlways' | 'deny';

export interface PermissionRequest {
  id: string;
  toolUseId: string;
  kind: PermissionKind;
  title: string;
  detail: string;
}

export interface PermissionRule {
  projectId: string;
  projectName: string;
  tool: string;
  pattern: string;
}

export type ChatEvent =
  | { type: 'started'; userMessage: Message; assistantMessage: Message }
  | { type: 'delta'; text: string }
  | { type: 'message'; message: Message }
  | { type: 'permission'; request: PermissionRequest };

export interface Skill {
  id: string;
  name: string;
  description: string;
  instructions: string;
  alwaysOn: boolean;
  updatedAt: string;
}

export interface SkillInput {
  id: string | null;
  name: string;
  description: string;
  instructions: string;
}

export interface SkillSource {
  id: string;
  label: string;
  count: number;
}

export interface ScannedSkill {
  draft: SkillInput;
  source: string;
  problem: string | null;
}

export type EntryKind = 'file' | 'directory';

export interface ProjectEntry {
  name: string;
  path: string;
  kind: EntryKind | 'unsupported';
}

export interface FileContent {
  path: string;
  content: string;
  revision: string;
  warning?: string;
}

export type ShellId = 'powerShell' | 'gitBash';

export interface ShellOption {
  id: ShellId;
  name: string;
}

export interface TerminalOpened {
  id: string;
}

export type TerminalEvent = { type: 'output'; data: string } | { type: 'exit'; code: number | null };

export interface GitFileChange {
  path: string;
  staged: string | null;
  unstaged: string | null;
}

export interface GitStatus {
  branch: string;
  head: string | null;
  changes: GitFileChange[];
  branches: string[];
  upstream: string | null;
  ahead: number;
  behind: number;
  remote: string | null;
}

export type DiffSide = 'staged' | 'unstaged';

export interface DiffText {
  text: string;
  truncated: boolean;
}

export type GitAction =
  | { kind: 'init' }
  | { kind: 'stage'; paths: string[] }
  | { kind: 'unstage'; paths: string[] }
  | { kind: 'discard'; paths: string[] }
  | { kind: 'commit'; message: string }
  | { kind: 'fetch' }
  | { kind: 'pull' }
  | { kind: 'push' }
  | { kind: 'switch'; branch: string }
  | { kind: 'createBranch'; branch: string }
  | { kind: 'addRemote'; url: string };

export interface PullRequest {
  title: string;
  body: string;
  base: string | null;
}
