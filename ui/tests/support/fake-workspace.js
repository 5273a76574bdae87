// The workspace commands of the fake backend over an in-memory workspace, as the backend answers
// them: conversations newest first, changes announced with "workspace-changed". Tests replace
// any answer with window.__fake.answer/reject/hold. Installed by window.__installFakeWorkspace.
(function () {
  'use strict';
  // The skills commands over state.skills, with the backend's checks and texts. Skill files live
  // in state.skillFiles (path -> text); the home folder is /home/ada.
  const home = '/home/ada';
  const knownSources = [
    { id: 'claude', label: 'Claude Code', folder: `${home}/.claude/skills` },
    { id: 'codex', label: 'Codex', folder: `${home}/.codex/skills` },
  ];
  const characters = (text) => [...text].length;
  const bytes = (text) => new TextEncoder().encode(text).length;
  const budgetText = 'Your always-on skills are too long to send with every message. Turn one off or shorten it.';

  // The backend's check of a skill: the message of the first broken rule, or the trimmed skill.
  function checkSkill(input) {
    const name = input.name.trim();
    const description = input.description.trim();
    const instructions = input.instructions.trim();
    if (!/^[a-z0-9-]{1,64}$/.test(name)) return { problem: 'Use a skill name of up to 64 lowercase letters, numbers, and dashes, like verify-work.' };
    if (characters(description) > 300) return { problem: 'Keep the description under 300 characters.' };
    const length = characters(instructions);
    if (length < 1 || length > 20000) return { problem: 'Write instructions between 1 and 20,000 characters.' };
    return { skill: { id: input.id ?? null, name, description, instructions } };
  }

  function stripQuotes(value) {
    return value.replace(/^['"]+/, '').replace(/['"]+$/, '');
  }

  function frontMatterFields(header) {
    const fields = { name: '', description: '' };
    const lines = header.split('\n').map((line) => line.replace(/\r$/, ''));
    for (let index = 0; index < lines.length; index += 1) {
      const line = lines[index];
      const colon = line.indexOf(':');
      if (colon < 0 || line.startsWith(' ') || line.startsWith('\t')) continue;
      const key = line.slice(0, colon).trim();
      let value = line.slice(colon + 1).trim();
      if (value.startsWith('>') || value.startsWith('|')) {
        const taken = [];
        while (index + 1 < lines.length && /^(\s.*|\s*)$/.test(lines[index + 1])) taken.push(lines[(index += 1)].trim());
        value = taken.filter((part) => part !== '').join(' ');
      }
      value = stripQuotes(value);
      if (key === 'name' || key === 'description') fields[key] = value;
    }
    return fields;
  }

  // A SKILL.md text as a draft, with the name from the path when the header gives none.
  function parseSkill(text, fallbackName) {
    const rest = text.replace(/^\uFEFF+/, '');
    let header = '';
    let body = rest;
    const opening = rest.startsWith('---\n') ? 4 : rest.startsWith('---\r\n') ? 5 : 0;
    if (opening) {
      const after = rest.slice(opening);
      const close = after.startsWith('---') ? 0 : after.indexOf('\n---');
      if (close >= 0) {
        header = close === 0 ? '' : after.slice(0, close + 1);
        body = after.slice(close === 0 ? 3 : close + 4).replace(/^[\r\n]+/, '');
      }
    }
    const fields = frontMatterFields(header);
    const name = (fields.name || fallbackName)
      .toLowerCase()
      .replace(/[^a-z0-9]/g, '-')
      .split('-')
      .filter((part) => part !== '')
      .join('-')
      .slice(0, 64);
    return { id: null, name, description: [...fields.description].slice(0, 300).join(''), instructions: body.trim() };
  }

  function nameFromPath(path) {
    const parts = path.split('/').filter(Boolean);
    const file = parts[parts.length - 1] || '';
    const stem = file.includes('.') ? file.slice(0, file.lastIndexOf('.')) : file;
    if (stem !== '' && stem.toLowerCase() !== 'skill') return stem;
    return parts[parts.length - 2] || stem || 'skill';
  }

  function installSkills(fake, state, now, newId, refuse) {
    const ordered = () => [...state.skills].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
    const find = (id) => state.skills.find((skill) => skill.id === id) || refuse('This skill no longer exists.');
    const alwaysOnBytes = (skills) => skills.filter((skill) => skill.alwaysOn).reduce((sum, skill) => sum + bytes(skill.instructions), 0);
    const checked = (input) => {
      const { skill, problem } = checkSkill(input);
      return skill || refuse(problem);
    };
    const filesOf = (folder) => {
      const own = `${folder}/SKILL.md`;
      const inside = Object.keys(state.skillFiles)
        .filter((path) => path.startsWith(`${folder}/`) && /^[^/]+\/SKILL\.md$/.test(path.slice(folder.length + 1)))
        .sort();
      return [...(own in state.skillFiles ? [own] : []), ...inside].slice(0, 200);
    };
    const scanFiles = (paths) => {
      const names = new Set(state.skills.map((skill) => skill.name));
      return paths.map((path) => {
        const text = state.skillFiles[path];
        if (typeof text !== 'string' || bytes(text) > 65536)
          return { draft: parseSkill('', nameFromPath(path)), source: path, problem: 'Could not read this file, or it is larger than 64 KB.' };
        const draft = parseSkill(text, nameFromPath(path));
        const { skill, problem } = checkSkill(draft);
        if (!skill) return { draft, source: path, problem };
        const taken = names.has(skill.name);
        names.add(skill.name);
        return { draft, source: path, problem: taken ? 'You already have a skill with this name.' : null };
      });
    };

    fake.on('list_skills', () => structuredClone(ordered()));
    fake.on('save_skill', ({ skill: input }) => {
      const skill = checked(input);
      const after = state.skills.map((item) => (item.id === skill.id ? { ...item, instructions: skill.instructions } : item));
      if (alwaysOnBytes(after) > 60000) refuse(budgetText);
      const owner = state.skills.find((item) => item.name === skill.name);
      if (owner && owner.id !== skill.id) refuse(`You already have a skill named ${skill.name}. Pick another name.`);
      if (skill.id === null) {
        const saved = { ...skill, id: newId(), alwaysOn: false, updatedAt: now() };
        state.skills.push(saved);
        return structuredClone(saved);
      }
      const stored = find(skill.id);
      Object.assign(stored, { name: skill.name, description: skill.description, instructions: skill.instructions, updatedAt: now() });
      return structuredClone(stored);
    });
    fake.on('set_skill_always_on', ({ id, alwaysOn }) => {
      find(id);
      if (alwaysOnBytes(state.skills.map((item) => (item.id === id ? { ...item, alwaysOn } : item))) > 60000) refuse(budgetText);
      find(id).alwaysOn = alwaysOn;
      return null;
    });
    fake.on('delete_skill', ({ id }) => {
      find(id);
      state.skills = state.skills.filter((skill) => skill.id !== id);
      return null;
    });
    fake.on('skill_sources', () =>
      knownSources.map(({ id, label, folder }) => ({ id, label, count: filesOf(folder).length })).filter((source) => source.count > 0),
    );
    fake.on('scan_skills', ({ source }) => {
      const known = knownSources.find((item) => item.id === source);
      if (known) return scanFiles(filesOf(known.folder));
      if (source === 'folder') {
        if (state.pickedSkillFolder === null) return null;
        if (!state.pickedSkillFolder.startsWith('/')) refuse('Choose a local folder.');
        return scanFiles(filesOf(state.pickedSkillFolder.replace(/\/$/, '')));
      }
      if (source === 'files')
        return state.pickedSkillFiles === null ? null : scanFiles(state.pickedSkillFiles.filter((path) => path.startsWith('/')).slice(0, 200));
      return refuse('Choose where to import skills from.');
    });
    fake.on('parse_skill_text', ({ text }) => parseSkill(text, ''));
    fake.on('import_skills', ({ skills }) => {
      const names = new Set(state.skills.map((skill) => skill.name));
      const drafts = skills.map((input) => {
        const skill = checked(input);
        if (names.has(skill.name)) refuse(`You already have a skill named ${skill.name}. Rename it before importing.`);
        names.add(skill.name);
        return skill;
      });
      for (const draft of drafts) state.skills.push({ ...draft, id: newId(), alwaysOn: false, updatedAt: now() });
      return drafts.length;
    });
  }

  // The project file commands over one in-memory project tree: state.files (project path -> text),
  // state.folders (folders without files), state.links (linked or unsupported entries) and
  // state.readOnly (paths of read-only files). choose_project opens state.pickedFolder (null: the
  // user cancels the dialog). Revisions are SHA-256 digests of the text's bytes, as on disk.
  function installProjectFiles(fake, state, changed, newId, refuse) {
    state.files = state.files || {};
    state.folders = state.folders || [];
    state.links = state.links || [];
    state.readOnly = state.readOnly || [];
    state.openProject = state.openProject || null;
    const encoder = new TextEncoder();
    const limit = 1048576;
    const ioText = 'The project file operation failed. Check that the folder still exists and that you have permission to access it.';
    const revision = async (text) =>
      [...new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(text)))].map((byte) => byte.toString(16).padStart(2, '0')).join('');
    const folders = () => {
      const found = new Set(state.folders);
      for (const path of [...Object.keys(state.files), ...state.links, ...state.folders]) {
        const parts = path.split('/');
        for (let end = 1; end < parts.length; end += 1) found.add(parts.slice(0, end).join('/'));
      }
      return found;
    };
    const isFolder = (path) => path === '' || folders().has(path);
    const checkOpen = (projectId) => {
      if (state.openProject === null || state.openProject.id !== projectId) refuse('The open project changed. Choose the file again.');
    };
    const checkPath = (path) => {
      const parts = path.split('/');
      if (/[\\:\u0000-\u001f]/.test(path) || path.startsWith('/') || parts.includes('..') || parts[0] === '.')
        refuse('Choose a file or folder inside the open project.');
      for (let end = 1; end <= parts.length; end += 1)
        if (state.links.includes(parts.slice(0, end).join('/'))) refuse('Linked files and folders cannot be opened in this editor.');
    };
    const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
    const order = (a, b) =>
      a.kind === 'directory' && b.kind !== 'directory'
        ? -1
        : b.kind === 'directory' && a.kind !== 'directory'
          ? 1
          : compare(a.name.toLowerCase(), b.name.toLowerCase()) || compare(a.name, b.name);
    const validName = (name) =>
      encoder.encode(name).length >= 1 &&
      encoder.encode(name).length <= 255 &&
      name === name.trim() &&
      !name.endsWith('.') &&
      !/[/\\*:?"<>|\u0000-\u001f\u007f-\u009f]/.test(name) &&
      !/^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/.test(name.split('.')[0].toUpperCase());
    const readFile = async (path) => {
      checkPath(path);
      if (isFolder(path)) refuse('Choose a regular text file.');
      const content = state.files[path];
      if (typeof content !== 'string') refuse(ioText);
      if (encoder.encode(content).length > limit) refuse("This file is larger than the editor's 1 MiB limit.");
      if (content.includes('\u0000')) refuse('This appears to be a binary file and cannot be edited here.');
      return { path, content, revision: await revision(content) };
    };

    fake.on('choose_project', () => {
      if (state.pickedFolder === null) return null;
      const folder = state.pickedFolder;
      let row = state.projects.find((item) => item.path === folder);
      if (!row) {
        row = { id: newId(), name: folder.split('/').filter(Boolean).pop() || folder, path: folder };
        state.projects.push(row);
      }
      state.openProject = { id: row.id, name: folder.split('/').filter(Boolean).pop() || folder, path: folder };
      changed();
      return structuredClone(state.openProject);
    });
    fake.on('list_project_directory', ({ projectId, path }) => {
      checkOpen(projectId);
      checkPath(path);
      if (!isFolder(path)) refuse(ioText);
      const prefix = path === '' ? '' : `${path}/`;
      const entries = new Map();
      for (const item of [...Object.keys(state.files), ...state.links, ...folders()]) {
        if (!item.startsWith(prefix) || item === path) continue;
        const name = item.slice(prefix.length).split('/')[0];
        const full = prefix + name;
        const kind = state.links.includes(full) || /[:\\\u0000-\u001f\u007f-\u009f]/.test(name) ? 'unsupported' : isFolder(full) ? 'directory' : 'file';
        entries.set(name, { name, path: full, kind });
      }
      if (entries.size > 5000) refuse('This folder has more than 5,000 entries. Open a smaller folder as your project.');
      return [...entries.values()].sort(order);
    });
    fake.on('read_project_file', ({ projectId, path }) => {
      checkOpen(projectId);
      return readFile(path);
    });
    fake.on('save_project_file', async ({ projectId, path, content, revision: expected }) => {
      checkOpen(projectId);
      if (encoder.encode(content).length > limit || content.includes('\u0000')) refuse('Save UTF-8 text without null bytes, up to 1 MiB.');
      const current = await readFile(path);
      if (current.revision !== expected) refuse('The file changed on disk. Your edits are still here. Copy them before reloading the file.');
      if (state.readOnly.includes(path)) refuse('This file is read-only. Change its permissions outside the app before saving.');
      state.files[path] = content;
      return { path, content, revision: await revision(content) };
    });
    fake.on('create_project_entry', ({ projectId, directory, name, kind }) => {
      checkOpen(projectId);
      if (!validName(name)) refuse('Choose a filename of 1–255 bytes without path separators or reserved characters.');
      checkPath(directory);
      if (!isFolder(directory)) refuse(ioText);
      const path = directory === '' ? name : `${directory}/${name}`;
      if (path in state.files || isFolder(path) || state.links.includes(path)) refuse('A file or folder with this name already exists. Choose another name.');
      if (kind === 'directory') state.folders.push(path);
      else state.files[path] = '';
      return { name, path, kind };
    });
  }

  window.__installFakeWorkspace = function (fake, initial) {
    const state = {
      conversations: [],
      projects: [],
      theme: 'rose-pine',
      schemaVersion: 6,
      models: [],
      skills: [],
      pickedFolder: null, // what the folder dialog answers; null: the user cancels it
      skillFiles: {}, // path -> text of the skill files on this computer; null: unreadable
      pickedSkillFolder: null, // what the skill folder dialog answers; null: the user cancels it
      pickedSkillFiles: null, // the paths the SKILL.md dialog answers; null: the user cancels it
      ...structuredClone(initial || {}),
    };
    fake.state = state;
    let clock = Date.parse('2026-12-16T09:00:00.000Z');
    const now = () => new Date((clock += 1000)).toISOString();
    const newId = () => crypto.randomUUID();
    const changed = () => setTimeout(() => fake.emit('workspace-changed', null), 0);
    const refuse = (text) => {
      throw { rejection: text };
    };
    const find = (id) => state.conversations.find((item) => item.id === id) || refuse('This conversation no longer exists.');
    const checkProject = (projectId) => {
      if (projectId !== null && !state.projects.some((project) => project.id === projectId)) refuse('Choose a saved project folder.');
    };
    const ordered = () =>
      state.conversations
        .map((item, index) => ({ item, index }))
        .sort((a, b) => (b.item.updatedAt === a.item.updatedAt ? b.index - a.index : b.item.updatedAt < a.item.updatedAt ? -1 : 1))
        .map(({ item }) => item);

    fake.on('workspace_snapshot', () =>
      structuredClone({ conversations: ordered(), projects: state.projects, theme: state.theme, schemaVersion: state.schemaVersion }),
    );
    fake.on('search_conversations', ({ query }) =>
      ordered()
        .filter((item) => item.title.toLowerCase().includes(query.toLowerCase()))
        .map((item) => item.id),
    );
    fake.on('create_conversation', ({ projectId }) => {
      checkProject(projectId);
      const at = now();
      const conversation = { id: newId(), title: 'New conversation', createdAt: at, updatedAt: at, projectId, pinned: false };
      state.conversations.push(conversation);
      changed();
      return conversation;
    });
    fake.on('rename_conversation', ({ id, title }) => {
      const clean = title.trim();
      if (clean.length < 1 || clean.length > 120) refuse('Use a conversation name between 1 and 120 characters.');
      const conversation = find(id);
      Object.assign(conversation, { title: clean, updatedAt: now() });
      changed();
      return conversation;
    });
    fake.on('set_conversation_pinned', ({ id, pinned }) => {
      find(id).pinned = pinned;
      changed();
      return null;
    });
    fake.on('move_conversation', ({ id, projectId }) => {
      checkProject(projectId);
      find(id).projectId = projectId;
      changed();
      return null;
    });
    fake.on('delete_conversation', ({ id }) => {
      find(id);
      state.conversations = state.conversations.filter((item) => item.id !== id);
      changed();
      return null;
    });
    fake.on('set_theme', ({ theme }) => {
      if (!['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'].includes(theme)) refuse('Choose a supported Rosé Pine theme.');
      state.theme = theme;
      changed();
      return null;
    });
    fake.on('add_project', () => {
      if (state.pickedFolder === null) return null;
      const folder = state.pickedFolder;
      let project = state.projects.find((item) => item.path === folder);
      if (!project) {
        project = { id: newId(), name: folder.split('/').filter(Boolean).pop() || folder, path: folder };
        state.projects.push(project);
      }
      changed();
      return project;
    });
    fake.on('list_models', () => structuredClone(state.models));
    installSkills(fake, state, now, newId, refuse);
    // Chat: `state.messages` holds each conversation's stored rows, `state.rules` the saved command
    // permissions; send_message answers only when a test says how (hold it, or answer it).
    state.messages = state.messages || {};
    state.rules = state.rules || [];
    fake.on('list_messages', ({ conversationId }) => {
      find(conversationId);
      return structuredClone(state.messages[conversationId] ?? []);
    });
    fake.on('list_permission_rules', () => structuredClone(state.rules));
    fake.on('delete_permission_rule', ({ rule }) => {
      const same = (item) => item.projectId === rule.projectId && item.tool === rule.tool && item.pattern === rule.pattern;
      state.rules = state.rules.filter((item) => !same(item));
      return null;
    });
    // Git: `state.git` holds each project's status (none: the folder has no repository) and
    // `state.diffs` the diff texts by "side:path"; the actions change the status roughly as git does.
    state.git = state.git || {};
    state.diffs = state.diffs || {};
    const repository = (projectId) => state.git[projectId] || refuse('This folder is not a Git repository yet. Initialize Git first.');
    const chosen = (paths, change) => paths.length === 0 || paths.includes(change.path);
    const tidy = (status) => {
      status.changes = status.changes.filter((change) => change.staged !== null || change.unstaged !== null);
    };
    const gitActions = {
      stage: (status, { paths }) => {
        for (const change of status.changes)
          if (chosen(paths, change) && change.unstaged !== null) {
            change.staged = change.unstaged === 'untracked' ? 'added' : change.unstaged;
            change.unstaged = null;
          }
      },
      unstage: (status, { paths }) => {
        for (const change of status.changes)
          if (chosen(paths, change) && change.staged !== null) {
            change.unstaged = change.unstaged ?? (change.staged === 'added' ? 'untracked' : change.staged);
            change.staged = null;
          }
      },
      discard: (status, { paths }) => {
        for (const change of status.changes) if (paths.includes(change.path)) change.unstaged = null;
      },
      commit: (status, { message }) => {
        if (message.trim() === '') refuse('Write a commit message.');
        if (!status.changes.some((change) => change.staged !== null)) refuse('Stage the changes you want to commit first.');
        for (const change of status.changes) change.staged = null;
        status.head = Array.from({ length: 40 }, () => '0123456789abcdef'[Math.floor(Math.random() * 16)]).join('');
        if (status.upstream !== null) status.ahead += 1;
      },
      fetch: () => {},
      pull: (status) => {
        status.behind = 0;
      },
      push: (status) => {
        status.upstream = status.upstream ?? `origin/${status.branch}`;
        status.ahead = 0;
      },
      switch: (status, { branch }) => {
        if (!status.branches.includes(branch)) refuse(`fatal: invalid reference: ${branch}`);
        Object.assign(status, { branch, upstream: null, ahead: 0, behind: 0 });
      },
      createBranch: (status, { branch }) => {
        if (status.branches.includes(branch)) refuse(`fatal: a branch named '${branch}' already exists`);
        status.branches.push(branch);
        Object.assign(status, { branch, upstream: null, ahead: 0, behind: 0 });
      },
      addRemote: (status, { url }) => {
        status.remote = url;
      },
    };
    fake.on('git_snapshot', ({ projectId }) => structuredClone(state.git[projectId] ?? null));
    fake.on('git_diff', ({ projectId, path, side }) => {
      repository(projectId);
      return { text: state.diffs[`${side}:${path}`] ?? '', truncated: false };
    });
    fake.on('git_run', ({ projectId, action }) => {
      if (action.kind === 'init') {
        if (state.git[projectId]) refuse('This folder already uses Git.');
        state.git[projectId] = { branch: 'main', head: null, changes: [], branches: [], upstream: null, ahead: 0, behind: 0, remote: null };
      } else {
        const status = repository(projectId);
        if (['fetch', 'pull', 'push'].includes(action.kind) && status.remote === null) refuse('Connect a remote repository first.');
        gitActions[action.kind](status, action);
        tidy(status);
      }
      return structuredClone(state.git[projectId]);
    });
    fake.on('git_pull_request', ({ projectId }) => {
      const status = repository(projectId);
      if (status.upstream === null) refuse('Publish this branch first, then create the pull request.');
      if (status.ahead !== 0) refuse('Push your latest commits first, then create the pull request.');
      return 'https://github.com/ada/web/pull/1';
    });
    installProjectFiles(fake, state, changed, newId, refuse);
    for (const cmd of ['terminal_close_all', 'cancel_all_responses', 'cancel_response', 'plugin:updater|check', 'answer_permission', 'plugin:opener|open_url'])
      fake.on(cmd, () => null);
    installTerminals(fake, state, refuse, checkProject);
  };

  // Terminals as the backend keeps them: at most 8, sizes of 2-1000 columns and 2-500 rows,
  // writes of at most 1 MiB. Tests send output and exits on each open's channel.
  function installTerminals(fake, state, refuse, checkProject) {
    state.shells = state.shells || [{ id: 'gitBash', name: 'Bash' }];
    state.terminals = state.terminals || []; // the open terminals' ids
    let opened = 0;
    const checkSize = (cols, rows) => {
      if (cols < 2 || cols > 1000 || rows < 2 || rows > 500) refuse('The terminal is too small or too large.');
    };
    const known = (id) => state.terminals.includes(id) || refuse('This terminal has closed. Open a new one.');
    fake.on('terminal_shells', () => structuredClone(state.shells));
    fake.on('terminal_open', ({ projectId, cols, rows }) => {
      checkProject(projectId);
      if (state.terminals.length >= 8) refuse('Close a terminal before opening another.');
      checkSize(cols, rows);
      opened += 1;
      const id = `t-${opened}`;
      state.terminals.push(id);
      return { id };
    });
    fake.on('terminal_write', ({ id, data }) => {
      if (new TextEncoder().encode(data).length > 1048576) refuse('Paste less than 1 MiB at a time.');
      known(id);
      return null;
    });
    fake.on('terminal_resize', ({ id, cols, rows }) => {
      known(id);
      checkSize(cols, rows);
      return null;
    });
    fake.on('terminal_close', ({ id }) => {
      state.terminals = state.terminals.filter((item) => item !== id);
      return null;
    });
    fake.on('terminal_close_all', () => {
      state.terminals = [];
      return null;
    });
  }
})();
