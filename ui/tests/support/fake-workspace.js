// The workspace commands of the fake backend over an in-memory workspace, as the backend answers
// them: conversations newest first, changes announced with "workspace-changed". Tests replace
// any answer with window.__fake.answer/reject/hold. Installed by window.__installFakeWorkspace.
(function () {
  'use strict';
  window.__installFakeWorkspace = function (fake, initial) {
    const state = {
      conversations: [],
      projects: [],
      theme: 'rose-pine',
      schemaVersion: 6,
      models: [],
      skills: [],
      pickedFolder: null, // what the folder dialog answers; null: the user cancels it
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
    fake.on('list_skills', () => structuredClone(state.skills));
    fake.on('list_messages', ({ conversationId }) => {
      find(conversationId);
      return [];
    });
    fake.on('git_snapshot', () => null);
    for (const cmd of ['terminal_close_all', 'cancel_all_responses', 'cancel_response', 'plugin:updater|check']) fake.on(cmd, () => null);
  };
})();
