import { Channel, invoke } from '../platform';
import type { ChatEvent, Message, Model, PermissionDecision, PermissionRule } from './records';

export const chatApi = {
  models: () => invoke<Model[]>('list_models'),
  messages: (conversationId: string) => invoke<Message[]>('list_messages', { conversationId }),
  cancel: (conversationId: string) => invoke<null>('cancel_response', { conversationId }),
  cancelAll: () => invoke<null>('cancel_all_responses'),
  answerPermission: (id: string, decision: PermissionDecision) => invoke<null>('answer_permission', { id, decision }),
  permissionRules: () => invoke<PermissionRule[]>('list_permission_rules'),
  deletePermissionRule: (rule: PermissionRule) => invoke<null>('delete_permission_rule', { rule }),
  // The channel's handler is set before the command is sent; messages may still arrive after the
  // promise settled.
  send: (conversationId: string, text: string, model: string, onEvent: (event: ChatEvent) => void) =>
    invoke<Message>('send_message', { conversationId, text, model, onEvent: new Channel<ChatEvent>(onEvent) }),
};
