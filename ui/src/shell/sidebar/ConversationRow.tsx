// One conversation's row: the item that opens it and the row's menu. A search answer draws the
// same rows again, so a row whose conversation, state and callbacks are unchanged is skipped.
import { memo } from 'react';
import { cn } from '../../controls';
import type { Conversation } from '../../ipc';
import { ConversationMenu, type RowActions } from './ConversationMenu';

export interface ConversationRowProps {
  conversation: Conversation;
  active: boolean;
  disabled: boolean;
  actions: RowActions;
  onSelect(conversation: Conversation): void;
}

export const ConversationRow = memo(function ConversationRow({ conversation, active, disabled, actions, onSelect }: ConversationRowProps) {
  return (
    <li className={cn('conversation-row', active && 'active')}>
      <button
        type="button"
        className="conversation-item"
        title={conversation.title}
        aria-current={active ? 'page' : undefined}
        onClick={() => onSelect(conversation)}
      >
        {conversation.title}
      </button>
      <ConversationMenu conversation={conversation} disabled={disabled} actions={actions} />
    </li>
  );
});
