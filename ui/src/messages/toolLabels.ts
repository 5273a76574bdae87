// How a tool call is named and what state it is in.
import { FilePen, FilePlus, FileText, FolderOpen, Search, SquareTerminal, Wrench, type LucideIcon } from 'lucide-react';
import type { Block } from '../ipc';
import { clipText } from './lineRows';

export type ToolUse = Extract<Block, { type: 'tool_use' }>;
export type ToolResult = Extract<Block, { type: 'tool_result' }>;
export type ToolStatus = 'done' | 'declined' | 'failed' | 'running' | 'stopped';

// A property of the call's input; anything that is not a string reads as empty text.
export function inputText(input: unknown, key: string): string {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) return '';
  const value = (input as Record<string, unknown>)[key];
  return typeof value === 'string' ? value : '';
}

const toolLabels: Record<string, { icon: LucideIcon; label(input: unknown): string }> = {
  read_file: { icon: FileText, label: (input) => `Read ${inputText(input, 'path')}` },
  list_files: { icon: FolderOpen, label: (input) => `List ${inputText(input, 'path') || 'the project folder'}` },
  find_files: { icon: Search, label: (input) => `Find files matching ${inputText(input, 'pattern')}` },
  search_files: { icon: Search, label: (input) => `Search for ${inputText(input, 'pattern')}` },
  edit_file: { icon: FilePen, label: (input) => `Edit ${inputText(input, 'path')}` },
  write_file: { icon: FilePlus, label: (input) => `Write ${inputText(input, 'path')}` },
  run_command: { icon: SquareTerminal, label: (input) => `Run ${inputText(input, 'command')}` },
};

export function toolLabel(call: ToolUse): { icon: LucideIcon; label: string } {
  const entry = Object.hasOwn(toolLabels, call.name) ? toolLabels[call.name] : undefined;
  if (!entry) return { icon: Wrench, label: call.name };
  return { icon: entry.icon, label: entry.label(call.input) };
}

// A label shows on one line, and a command may be megabytes long: only its beginning is drawn.
export const labelLimit = 1000;

export function shownLabel(label: string): string {
  const { text, cut } = clipText(label, labelLimit, true);
  return cut ? `${text}…` : text;
}

export function toolStatus(result: ToolResult | undefined, active: boolean): ToolStatus {
  if (!result) return active ? 'running' : 'stopped';
  if (!result.is_error) return 'done';
  if (result.content.startsWith('The user declined') || result.content.startsWith('Not run')) return 'declined';
  return 'failed';
}

// The edit preview of an edit_file call: the old lines removed, then the new lines added.
export function editPreview(input: unknown): string {
  const removed = inputText(input, 'old_text')
    .split('\n')
    .map((line) => `-${line}`)
    .join('\n');
  const added = inputText(input, 'new_text')
    .split('\n')
    .map((line) => `+${line}`)
    .join('\n');
  return `${removed}\n${added}`;
}
