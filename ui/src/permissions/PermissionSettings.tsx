// The commands the assistant may run without asking, read afresh each time the settings open.
import { X } from 'lucide-react';
import { useEffect } from 'react';
import { Button, DialogError } from '../controls';
import type { PermissionRule } from '../ipc';
import { permissionRulesStore } from './permissionRulesStore';
import { VisibleText } from './VisibleText';

export function PermissionSettings() {
  const rules = permissionRulesStore((state) => state.rules);
  const error = permissionRulesStore((state) => state.error);

  useEffect(() => {
    void permissionRulesStore.getState().load();
    return () => permissionRulesStore.getState().forget();
  }, []);

  const remove = (rule: PermissionRule) => permissionRulesStore.getState().remove(rule);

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
      <DialogError text={error} />
    </section>
  );
}
