// The saved rules as the settings show them, over the fake backend and the real bridge.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { PermissionRule } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let permissionRulesStore: typeof import('./permissionRulesStore').permissionRulesStore;

const rule = (pattern: string): PermissionRule => ({ projectId: 'p1', projectName: 'web', tool: 'run_command', pattern });
const state = () => permissionRulesStore.getState();

beforeAll(async () => {
  fake = installDesktop();
  ({ permissionRulesStore } = await import('./permissionRulesStore'));
});

beforeEach(() => {
  state().forget();
  fake.hold('list_permission_rules', false);
  fake.hold('delete_permission_rule', false);
  fake.answer('list_permission_rules', [rule('npm test'), rule('git status')]);
  fake.answer('delete_permission_rule', null);
});

describe('the saved rules of one showing', () => {
  it('are read afresh by each showing, and a removal takes its rule out', async () => {
    await state().load();
    await state().remove(rule('npm test'));
    expect(state().rules).toEqual([rule('git status')]);
    state().forget();
    expect([state().rules, state().error]).toEqual([[], null]);
    await state().load();
    expect(state().rules).toHaveLength(2);
  });

  it('drop the answers that arrive after their showing ended', async () => {
    fake.hold('list_permission_rules');
    void state().load();
    await settle();
    state().forget();
    fake.release('list_permission_rules', [rule('npm test')]);
    await settle();
    expect(state().rules).toEqual([]);

    fake.hold('list_permission_rules', false);
    await state().load();
    fake.hold('delete_permission_rule');
    void state().remove(rule('npm test'));
    await settle();
    state().forget();
    fake.fail('delete_permission_rule', 'no');
    await settle();
    expect([state().rules, state().error]).toEqual([[], null]);
  });
});
