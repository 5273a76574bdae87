// The commands the assistant may run without asking, read afresh each time the settings open.
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Button } from '../controls';
import { chatApi, isDesktop, type PermissionRule } from '../ipc';
import { VisibleText } from './VisibleText';

const sameRule = (a: PermissionRule, b: PermissionRule) => a.projectId === b.projectId && a.tool === b.tool && a.pattern === b.pattern;

export function PermissionSettings() {
  const [rules, setRules] = useState<PermissionRule[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktop) return;
    let shown = true;
    chatApi.permissionRules().then(
      (loaded) => shown && setRules(loaded),
      () => shown && setError('Could not load your permissions.'),
    );
    return () => {
      shown = false;
    };
  }, []);

  const remove = async (rule: PermissionRule) => {
    try {
      await chatApi.deletePermissionRule(rule);
      setRules((all) => all.filter((item) => !sameRule(item, rule)));
    } catch {
      setError('Could not remove this permission. Try again.');
    }
  };

  if (rules.length === 0 && error === null) return null;
  return (
    <section className="permission-settings" aria-labelledby="permission-settings-title">
      <h3 id="permission-settings-title">Always allowed commands</h3>
      {rules.length > 0 && (
        <ul className="permission-rules">
          {rules.map((rule) => {
            const label = `Stop allowing ${rule.pattern} in ${rule.projectName}`;
            return (
              <li key={`${rule.projectId}\u0000${rule.tool}\u0000${rule.pattern}`} className="permission-rule">
                <span className="permission-rule-text">
                  <code title={rule.pattern}>
                    <VisibleText text={rule.pattern} />
                  </code>
                  <span className="permission-rule-project">{rule.projectName}</span>
                </span>
                <Button variant="ghost" size="icon" aria-label={label} title={label} onClick={() => void remove(rule)}>
                  <X size={14} aria-hidden />
                </Button>
              </li>
            );
          })}
        </ul>
      )}
      {error && (
        <p className="dialog-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
