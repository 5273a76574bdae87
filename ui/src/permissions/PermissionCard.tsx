// The assistant asks to edit a file or run a command: the exact change or command, and the
// three answers. Escape anywhere in the card denies; each new question takes the focus.
import { FilePen, SquareTerminal } from 'lucide-react';
import { useEffect, useRef, type KeyboardEvent } from 'react';
import { chatStore } from '../chat/chatStore';
import { focusMessageField } from '../chat/messageFocus';
import { Button } from '../controls';
import type { PermissionDecision, PermissionRequest } from '../ipc';
import { DiffLines } from '../messages/DiffLines';
import { LineList } from '../messages/LineList';

export interface PermissionCardProps {
  request: PermissionRequest;
  // The conversation's project, or "this project" when it has none.
  projectName: string;
}

// The card goes with the answer; the keyboard goes back to the message field.
const answer = (decision: PermissionDecision) => {
  focusMessageField();
  void chatStore.getState().answerPermission(decision);
};

export function PermissionCard({ request, projectName }: PermissionCardProps) {
  const card = useRef<HTMLElement>(null);
  const edit = request.kind === 'edit';
  const Icon = edit ? FilePen : SquareTerminal;

  useEffect(() => {
    card.current?.focus();
  }, [request.id]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    answer('deny');
  };

  return (
    <section className="permission-card" role="alertdialog" aria-labelledby="permission-title" tabIndex={-1} ref={card} onKeyDown={onKeyDown}>
      <div className="permission-heading">
        <Icon size={15} aria-hidden />
        <strong id="permission-title">{request.title}</strong>
      </div>
      <pre className={edit ? 'permission-detail permission-diff' : 'permission-detail permission-command'} tabIndex={0}>
        {edit ? <DiffLines text={request.detail} reveal /> : <LineList text={request.detail} className="text-lines" reveal />}
      </pre>
      <div className="permission-actions">
        <Button size="small" onClick={() => answer('allowOnce')}>
          Allow
        </Button>
        <Button variant="outline" size="small" onClick={() => answer('allowAlways')}>
          {edit ? 'Allow edits for the rest of this chat' : `Always allow this command in ${projectName}`}
        </Button>
        <Button variant="ghost" size="small" onClick={() => answer('deny')}>
          Deny
        </Button>
      </div>
    </section>
  );
}
