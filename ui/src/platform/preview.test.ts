// In a plain browser the bridge is missing: every operation fails at once with an error object.
import { describe, expect, it } from 'vitest';
import { Channel, invoke, isDesktop, listen, previewError } from './index';

describe('platform layer in the browser preview', () => {
  it('is not the desktop application', () => {
    expect(isDesktop).toBe(false);
  });

  it('fails every call at once', async () => {
    await expect(invoke('workspace_snapshot')).rejects.toEqual(new Error(previewError));
    await expect(listen('workspace-changed', () => {})).rejects.toEqual(new Error(previewError));
    expect(new Channel().id).toBe(-1);
  });
});
