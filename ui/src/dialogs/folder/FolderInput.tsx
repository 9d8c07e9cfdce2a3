import { t, tError } from "../../i18n";
import type { Note } from "../../logic/folder_rules";
import { Icon } from "../../shared/Icon";
import { Spinner } from "../../shared/Spinner";
import type { FolderField } from "./folder_field";

// The folder field with its browse button and, under it, what the probe found.
export function FolderInput(props: {
  field: FolderField;
  label: string;
  hint?: string;
  notes: readonly Note[];
  disabled?: boolean;
}) {
  const { field } = props;
  const probing =
    field.value.value.trim() !== "" && field.probe.value?.path !== field.value.value.trim();
  return (
    <div class="field">
      <span class="field-label">{props.label}</span>
      <span class="field-with-browse">
        <span class="folder-input">
          <Icon name="folder" size={17} />
          <input
            class="field-input"
            value={field.value.value}
            spellcheck={false}
            disabled={props.disabled}
            onInput={(e) => field.set(e.currentTarget.value)}
            data-testid="folder-input"
          />
          {probing && <Spinner />}
        </span>
        <button
          type="button"
          class="pill"
          disabled={props.disabled || field.browsing.value}
          onClick={() => void field.browse()}
          data-testid="folder-browse"
        >
          {t("settings.browse")}
        </button>
      </span>
      {props.hint && <span class="field-hint">{props.hint}</span>}
      {props.notes.map((n, i) => (
        <span key={i} class={`folder-note ${n.tone}`} data-testid="folder-note">
          {"error" in n ? tError(n.error) : t(n.key, n.values)}
        </span>
      ))}
    </div>
  );
}
