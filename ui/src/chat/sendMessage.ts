// Sending the composer's text: into a new conversation first when none is active, then the
// workspace is read again for the conversation's new title and place in the list.
import { workspaceStore } from '../workspace/workspaceStore';
import { chatStore } from './chatStore';

export interface SendSteps {
  // A conversation was created for the text.
  created(conversationId: string): void;
  // The reply started: the text is now a row of the conversation.
  started(conversationId: string): void;
}

export async function sendMessage(activeId: string | null, text: string, steps: SendSteps): Promise<void> {
  let conversationId = activeId;
  if (conversationId === null) {
    await workspaceStore.getState().createConversation(null);
    const workspace = workspaceStore.getState();
    if (workspace.activeId === null || workspace.error !== null) return;
    conversationId = workspace.activeId;
    steps.created(conversationId);
  }
  const target = conversationId;
  await chatStore.getState().send(target, text, () => steps.started(target));
  await workspaceStore.getState().refresh();
}
