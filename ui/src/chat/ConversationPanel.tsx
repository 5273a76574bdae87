// The conversation view.
export interface ConversationPanelProps {
  openSettings(): void;
  openSkills(): void;
}

export function ConversationPanel(_props: ConversationPanelProps) {
  return <section className="conversation-panel" aria-label="Conversation" />;
}
