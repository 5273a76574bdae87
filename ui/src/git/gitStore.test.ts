import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { GitStatus } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let gitStore: typeof import('./gitStore').gitStore;
let initial: ReturnType<typeof gitStore.getState>;

const status = (changes: GitStatus['changes'], branch = 'main'): GitStatus => ({
  branch,
  head: '0123456789abcdef0123456789abcdef01234567',
  changes,
  branches: ['main', 'dev'],
  upstream: 'origin/main',
  ahead: 0,
  behind: 0,
  remote: 'https://example.test/r.git',
});
const modified = status([{ path: 'src/b.ts', staged: null, unstaged: 'modified' }]);
const diff = (text: string) => ({ text, truncated: false });
const state = () => gitStore.getState();

beforeAll(async () => {
  fake = installDesktop();
  ({ gitStore } = await import('./gitStore'));
  initial = gitStore.getState();
});

beforeEach(() => {
  gitStore.setState(initial, true);
  fake.calls.length = 0;
  for (const cmd of ['git_snapshot', 'git_diff', 'git_run', 'git_pull_request']) fake.hold(cmd, false);
  fake.answer('git_snapshot', modified);
  fake.answer('git_diff', diff('+b'));
});

describe('refresh', () => {
  it('drops the answer for a project the view has left', async () => {
    fake.hold('git_snapshot');
    const old = state().refresh('p-web');
    const shown = state().refresh('p-api');
    await settle();
    fake.release('git_snapshot', status([], 'api-main'), 1);
    await shown;
    fake.release('git_snapshot', modified);
    await old;
    expect([state().projectId, state().snapshot?.branch, state().loading]).toEqual(['p-api', 'api-main', false]);
  });

  it('marks a folder without a repository and keeps a failure as text', async () => {
    fake.answer('git_snapshot', null);
    await state().refresh('p-web');
    expect([state().notRepository, state().snapshot, state().loading]).toEqual([true, null, false]);
    fake.reject('git_snapshot', 503);
    await state().refresh('p-web');
    expect([state().error, state().notRepository, state().loading]).toEqual(['Git could not read this repository.', false, false]);
  });

  it('keeps the pull-request link for the same project only', async () => {
    await state().refresh('p-web');
    gitStore.setState({ pullRequest: 'https://github.com/ada/web/pull/1' });
    await state().refresh('p-web');
    expect(state().pullRequest).toBe('https://github.com/ada/web/pull/1');
    await state().refresh('p-api');
    expect(state().pullRequest).toBe(null);
  });

  it('reads the shown diff again while its change is still there, and updates the branch shown', async () => {
    await state().refresh('p-web');
    await state().select('src/b.ts', 'unstaged');
    await state().loadBranch('p-web');
    fake.answer('git_snapshot', status([{ path: 'src/b.ts', staged: 'modified', unstaged: 'modified' }], 'dev'));
    fake.answer('git_diff', diff('+b again'));
    await state().refresh('p-web');
    await settle();
    expect([state().selected, state().diff?.text, state().branch]).toEqual([
      { path: 'src/b.ts', side: 'unstaged' },
      '+b again',
      { projectId: 'p-web', name: 'dev' },
    ]);
    expect(fake.named('git_diff').map((call) => call.args)).toEqual([
      { projectId: 'p-web', path: 'src/b.ts', side: 'unstaged' },
      { projectId: 'p-web', path: 'src/b.ts', side: 'unstaged' },
    ]);
  });
});

describe('select', () => {
  it('shows only the latest of diffs answered out of order', async () => {
    await state().refresh('p-web');
    fake.hold('git_diff');
    const first = state().select('src/a.ts', 'staged');
    const second = state().select('src/b.ts', 'unstaged');
    await settle();
    fake.release('git_diff', diff('+b'), 1);
    await second;
    fake.release('git_diff', diff('+a'));
    await first;
    expect([state().selected?.path, state().diff?.text, state().reading]).toEqual(['src/b.ts', '+b', false]);
  });

  it('drops a diff that arrives after a refresh, and a failure of an older one', async () => {
    await state().refresh('p-web');
    fake.hold('git_diff');
    const late = state().select('src/b.ts', 'unstaged');
    await settle();
    await state().refresh('p-web');
    fake.fail('git_diff', 'Choose a changed file inside the project.');
    await late;
    expect([state().diff, state().error]).toEqual([null, null]);
  });

  it('keeps the selection and shows the failure', async () => {
    await state().refresh('p-web');
    fake.reject('git_diff', 'This diff contains non-UTF-8 text. Review this file outside the app.');
    await state().select('src/b.ts', 'unstaged');
    expect([state().selected?.path, state().diff, state().error, state().reading]).toEqual([
      'src/b.ts',
      null,
      'This diff contains non-UTF-8 text. Review this file outside the app.',
      false,
    ]);
  });

  it('does nothing without a project', async () => {
    await state().select('src/b.ts', 'unstaged');
    expect(fake.calls).toEqual([]);
  });
});

describe('run', () => {
  it('applies the answer and clears a selection whose side lost its change', async () => {
    await state().refresh('p-web');
    await state().select('src/b.ts', 'unstaged');
    fake.answer('git_run', status([{ path: 'src/b.ts', staged: 'modified', unstaged: null }]));
    expect(await state().run({ kind: 'stage', paths: ['src/b.ts'] })).toBe(true);
    expect([state().selected, state().diff, state().working, state().snapshot?.changes[0]?.staged]).toEqual([null, null, null, 'modified']);
    expect(fake.last('git_run')!.args).toEqual({ projectId: 'p-web', action: { kind: 'stage', paths: ['src/b.ts'] } });
  });

  it('refuses while anything is loading or working, without a call', async () => {
    expect(await state().run({ kind: 'fetch' })).toBe(false);
    await state().refresh('p-web');
    fake.hold('git_run');
    const running = state().run({ kind: 'fetch' });
    expect(state().working).toBe('fetch');
    expect(await state().run({ kind: 'pull' })).toBe(false);
    expect(await state().createPullRequest({ title: 'x', body: '', base: null })).toBe(false);
    await settle();
    fake.release('git_run', modified);
    expect(await running).toBe(true);
    fake.hold('git_snapshot');
    const loading = state().refresh('p-web');
    expect(await state().run({ kind: 'push' })).toBe(false);
    await settle();
    fake.release('git_snapshot', modified);
    await loading;
    expect(fake.named('git_run').map((call) => (call.args.action as { kind: string }).kind)).toEqual(['fetch']);
  });

  it('drops its answer when a refresh started meanwhile', async () => {
    await state().refresh('p-web');
    fake.hold('git_run');
    const running = state().run({ kind: 'fetch' });
    await settle();
    await state().refresh('p-api');
    fake.release('git_run', status([], 'web-after-fetch'));
    expect(await running).toBe(false);
    expect([state().projectId, state().snapshot?.branch, state().working]).toEqual(['p-api', 'main', null]);
  });

  it('shows a refusal as text', async () => {
    await state().refresh('p-web');
    fake.reject('git_run', 'Connect a remote repository first.');
    expect(await state().run({ kind: 'push' })).toBe(false);
    expect([state().error, state().working, state().snapshot]).toEqual(['Connect a remote repository first.', null, modified]);
  });
});

describe('pull requests', () => {
  it('keeps the link of the request for this project', async () => {
    await state().refresh('p-web');
    fake.answer('git_pull_request', 'https://github.com/ada/web/pull/7');
    expect(await state().createPullRequest({ title: 'Add account page', body: '', base: 'dev' })).toBe(true);
    expect([state().pullRequest, state().working]).toEqual(['https://github.com/ada/web/pull/7', null]);
    expect(fake.last('git_pull_request')!.args).toEqual({ projectId: 'p-web', request: { title: 'Add account page', body: '', base: 'dev' } });
  });

  it('forgets the last link when a new one is asked for, and shows a refusal', async () => {
    await state().refresh('p-web');
    gitStore.setState({ pullRequest: 'https://github.com/ada/web/pull/1' });
    fake.reject('git_pull_request', 'Push your latest commits first, then create the pull request.');
    expect(await state().createPullRequest({ title: 'x', body: '', base: null })).toBe(false);
    expect([state().pullRequest, state().error]).toEqual([null, 'Push your latest commits first, then create the pull request.']);
  });
});

describe('status-bar branch', () => {
  it('keeps the latest load only', async () => {
    fake.hold('git_snapshot');
    const first = state().loadBranch('p-web');
    const second = state().loadBranch('p-web');
    await settle();
    fake.release('git_snapshot', status([], 'dev'), 1);
    await second;
    fake.release('git_snapshot', status([], 'main'));
    await first;
    expect(state().branch).toEqual({ projectId: 'p-web', name: 'dev' });
    await state().loadBranch(null);
    expect(state().branch).toBe(null);
  });
});
