// Writes a new skill or edits a stored one. The name follows the instructions until the user
// types one; a whole SKILL.md pasted into empty instructions fills in every field.
import { useRef, useState, type ClipboardEvent, type FormEvent } from 'react';
import { Button, DialogError, DialogFrame } from '../controls';
import { isDesktop, type SkillInput } from '../ipc';
import { skillNameFromInstructions, slugifySkillName } from './skillNames';
import { skillsStore } from './skillsStore';

export interface SkillEditorDialogProps {
  skill: SkillInput;
  // True when the name must no longer follow the instructions.
  nameTouched: boolean;
  onClose(): void;
  onSaved(name: string): void;
  // Where the focus goes when the dialog closes.
  returnFocus(): HTMLElement | null;
}

const maxInstructions = 20_000;
const maxDescription = 300;

export function SkillEditorDialog({ skill, nameTouched, onClose, onSaved, returnFocus }: SkillEditorDialogProps) {
  const busy = skillsStore((state) => state.busy);
  const error = skillsStore((state) => state.error);
  const [draft, setDraft] = useState<SkillInput>(skill);
  const [touched, setTouched] = useState(nameTouched);
  const instructionsField = useRef<HTMLTextAreaElement>(null);

  const editInstructions = (instructions: string) =>
    setDraft((current) => ({ ...current, instructions, name: touched ? current.name : skillNameFromInstructions(instructions) }));

  const editName = (typed: string) => {
    setTouched(true);
    setDraft((current) => ({ ...current, name: slugifySkillName(typed) }));
  };

  const paste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const text = event.clipboardData.getData('text/plain');
    if (!isDesktop || draft.instructions.trim() !== '' || !text.trimStart().startsWith('---')) return;
    event.preventDefault();
    const { parseText } = skillsStore.getState();
    void parseText(text).then((parsed) => {
      // The pasted text is kept as it is when it cannot be read as a skill file.
      if (parsed === null) {
        editInstructions(text.slice(0, maxInstructions));
        return;
      }
      setTouched(parsed.name !== '');
      setDraft((current) => ({
        ...current,
        instructions: parsed.instructions,
        description: parsed.description,
        name: parsed.name || skillNameFromInstructions(parsed.instructions),
      }));
    });
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || draft.name === '' || draft.instructions.trim() === '') return;
    if (await skillsStore.getState().save(draft)) onSaved(draft.name);
  };

  return (
    <DialogFrame
      open
      onOpenChange={(open) => !open && onClose()}
      title={skill.id === null ? 'New skill' : 'Edit skill'}
      closeLabel="Close"
      returnFocus={returnFocus}
      description="Tell Lumavell what to do. Pasting a whole SKILL.md fills in everything."
      className="skill-editor"
      // The instructions take the focus; the dialog still gives it back to its opener on closing.
      onOpenAutoFocus={(event) => {
        event.preventDefault();
        instructionsField.current?.focus();
      }}
    >
      <form onSubmit={(event) => void submit(event)}>
        <label className="skill-field-label" htmlFor="skill-instructions">
          Instructions
        </label>
        <textarea
          id="skill-instructions"
          rows={9}
          ref={instructionsField}
          required
          maxLength={maxInstructions}
          placeholder="Before you say a change is done, run the tests and tell me what you ran."
          value={draft.instructions}
          onChange={(event) => editInstructions(event.target.value)}
          onPaste={paste}
        />

        <label className="skill-field-label" htmlFor="skill-name">
          Name
        </label>
        <div className="skill-name-box">
          <span aria-hidden>/</span>
          <input
            id="skill-name"
            required
            autoComplete="off"
            spellCheck={false}
            placeholder="verify-work"
            aria-describedby="skill-name-hint"
            value={draft.name}
            onChange={(event) => editName(event.target.value)}
          />
        </div>
        <p className="skill-hint" id="skill-name-hint">
          {touched ? `Type /${draft.name || 'name'} at the start of a message to use it once.` : 'Picked from your instructions. Change it if you like.'}
        </p>

        <label className="skill-field-label" htmlFor="skill-description">
          Short description <span className="skill-optional">optional</span>
        </label>
        <input
          id="skill-description"
          maxLength={maxDescription}
          placeholder="Shown in your skills list and the / menu"
          value={draft.description}
          onChange={(event) => setDraft((current) => ({ ...current, description: event.target.value }))}
        />

        <DialogError text={error} className="skill-editor-error" />
        <div className="dialog-actions">
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          {/* Marked busy rather than disabled while saving, so it keeps the focus. */}
          <Button type="submit" disabled={draft.name === '' || draft.instructions.trim() === ''} aria-disabled={busy}>
            {busy ? 'Saving…' : 'Save skill'}
          </Button>
        </div>
      </form>
    </DialogFrame>
  );
}
