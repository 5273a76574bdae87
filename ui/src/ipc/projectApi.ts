import { invoke } from '../platform';
import type { EntryKind, FileContent, Project, ProjectEntry } from './records';

export const projectApi = {
  choose: () => invoke<Project | null>('choose_project'),
  create: (projectId: string, directory: string, name: string, kind: EntryKind) =>
    invoke<ProjectEntry>('create_project_entry', { projectId, directory, name, kind }),
  list: (projectId: string, path: string) => invoke<ProjectEntry[]>('list_project_directory', { projectId, path }),
  read: (projectId: string, path: string) => invoke<FileContent>('read_project_file', { projectId, path }),
  save: (projectId: string, path: string, content: string, revision: string) =>
    invoke<FileContent>('save_project_file', { projectId, path, content, revision }),
};
