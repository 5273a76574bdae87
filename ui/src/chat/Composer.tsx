// The composer: the open permission question, skill suggestions, the message field, the model
// picker, the agent's scope and the send or stop button, with the always-on skills and a hint.
import { ArrowUp, FolderOpen, Sparkles, Square } from 'lucide-react';
import { memo, useEffect, useRef, type FormEvent, type KeyboardEvent } from 'react';
import { Button, VisuallyHidden } from '../controls';
import type { Project, Skill } from '../ipc';
import { PermissionCard } from '../permissions/PermissionCard';
import { skillsStore } from '../skills/skillsStore';
import { chatStore } from './chatStore';
import { focusLost, focusMessageField, messageFocusStore } from './messageFocus';
import { shownSuggestions, skillDraft, skillSuggestions } from './skillQuery';

export const draftLimit = 32_000;

export interface ComposerProps {
  draft: string;
  setDraft(text: string): void;
  submit(): void;
  ready: boolean;
  busy: boolean;
  // The shown conversation is the one whose reply streams.
  streamingHere: boolean;
  project: Project | null;
  openSkills(): void;
}

// Memoised: the conversation view draws again for every piece of a streaming reply, the composer only
// when its own props change.
export const Composer = memo(function Composer({ draft, setDraft, submit, ready, busy, streamingHere, project, openSkills }: ComposerProps) {
  const field = useRef<HTMLTextAreaElement>(null);
  const stop = useRef<HTMLButtonElement>(null);
  const handledRequest = useRef(0);
  const focusRequest = messageFocusStore((state) => state.request);
  const models = chatStore((state) => state.models);
  const selectedModel = chatStore((state) => state.selectedModel);
  const providerLoading = chatStore((state) => state.providerLoading);
  const providerError = chatStore((state) => state.providerError);
  const sendingId = chatStore((state) => state.sendingId);
  const permission = chatStore((state) => state.permission);
  const skills = skillsStore((state) => state.skills);

  const suggestions = skillSuggestions(draft, skills);
  const alwaysOn = skills.filter((skill) => skill.alwaysOn);
  const streaming = sendingId !== null;
  const locked = !ready || busy;

  // The field takes the focus when it becomes usable while nothing else holds it (at start, when
  // a reply ends) and when asked to. While a reply streams, a request waits on the Stop button.
  useEffect(() => {
    const textarea = field.current;
    if (!textarea) return;
    const wanted = focusRequest !== handledRequest.current;
    const active = document.activeElement;
    if (locked) {
      if (wanted && focusLost()) stop.current?.focus();
      return;
    }
    handledRequest.current = focusRequest;
    const free = focusLost() || active === textarea || (wanted && active === messageFocusStore.getState().from);
    // Not while the conversation view is hidden behind another view.
    if (free && textarea.getClientRects().length > 0) textarea.focus();
  }, [locked, focusRequest]);

  const choose = (skill: Skill) => {
    setDraft(skillDraft(skill));
    field.current?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Tab' && !event.shiftKey && suggestions.length > 0) {
      event.preventDefault();
      setDraft(skillDraft(suggestions[0]!));
    } else if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      submit();
    }
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submit();
  };

  return (
    <form className="composer-area" onSubmit={onSubmit}>
      {permission && streamingHere && <PermissionCard request={permission} projectName={project?.name ?? 'this project'} />}
      <div className="composer">
        {suggestions.length > 0 && (
          <ul className="skill-suggestions" aria-label="Matching skills. Press Tab to use the first.">
            {suggestions.slice(0, shownSuggestions).map((skill) => (
              <li key={skill.id}>
                <button type="button" className="skill-suggestion" onClick={() => choose(skill)}>
                  <code>/{skill.name}</code>
                  <span className="skill-suggestion-description">{skill.description}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        <label htmlFor="message">
          <VisuallyHidden>Message</VisuallyHidden>
        </label>
        <textarea
          id="message"
          ref={field}
          value={draft}
          maxLength={draftLimit}
          placeholder={ready ? 'Ask, explore, or start building…' : undefined}
          disabled={locked}
          rows={3}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <div className="composer-footer">
          {models.length > 0 || providerLoading ? (
            <label className="model-picker">
              <VisuallyHidden>Model</VisuallyHidden>
              <span className={ready ? 'status-dot lit' : 'status-dot'} aria-hidden />
              <select aria-label="Model" value={selectedModel} disabled={locked} onChange={(event) => chatStore.getState().selectModel(event.target.value)}>
                {models.length === 0 ? (
                  <option value="">Loading models…</option>
                ) : (
                  models.map((model) => (
                    <option key={model.id} value={model.id}>
                      {model.display_name}
                    </option>
                  ))
                )}
              </select>
            </label>
          ) : (
            <>
              <span className="model-picker model-picker-empty">
                <span className="status-dot" aria-hidden />
                No models available
              </span>
              {providerError !== null && (
                <span className="model-error" role="alert">
                  {providerError}
                </span>
              )}
            </>
          )}
          {project && (
            <span className="agent-scope" title={`Reads, edits, and runs commands in ${project.path}`}>
              <FolderOpen size={12} aria-hidden />
              <span className="agent-scope-name">{project.name}</span>
            </span>
          )}
          {/* Two elements, so that the focus does not pass from Stop to Send when a reply ends. */}
          {streaming ? (
            <Button
              key="stop"
              variant="outline"
              size="icon"
              ref={stop}
              className="composer-stop"
              aria-label="Stop response"
              title="Stop response"
              onClick={() => {
                focusMessageField();
                void chatStore.getState().cancel();
              }}
            >
              <Square size={13} aria-hidden />
            </Button>
          ) : (
            <Button
              key="send"
              type="submit"
              size="icon"
              className="composer-send"
              aria-label="Send message"
              title="Send message"
              disabled={locked || draft.trim() === ''}
            >
              <ArrowUp size={17} aria-hidden />
            </Button>
          )}
        </div>
      </div>
      {alwaysOn.length > 0 && (
        <button type="button" className="skills-on" onClick={openSkills}>
          <Sparkles size={12} aria-hidden />
          Always on: {alwaysOn.map((skill) => skill.name).join(', ')}
        </button>
      )}
      {streaming ? (
        <p className="composer-hint">Your model is responding. Stop at any time.</p>
      ) : ready ? (
        <p className="composer-hint">Enter to send · Shift + Enter for a new line · / for skills</p>
      ) : null}
    </form>
  );
});
