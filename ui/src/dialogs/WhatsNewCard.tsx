import { t } from "../i18n";
import { closeDialog } from "../stores/dialogs";
import { DialogFrame } from "./DialogFrame";
import "./folder/folder.css";

// Shown once after the launcher updated itself: the new version and its notes.
export function WhatsNewCard({
  id,
  version,
  notes,
}: {
  id: number;
  version: string;
  notes: string;
}) {
  return (
    <DialogFrame
      id={id}
      testId="whats-new"
      class="whats-new"
      kicker={t("selfupd.version", { version })}
      title={t("whatsnew.title")}
      actions={
        <button
          class="pill accent wide-pill"
          onClick={() => closeDialog(id)}
          data-testid="whats-new-ok"
        >
          {t("whatsnew.ok")}
        </button>
      }
    >
      <div class="notes" data-testid="whats-new-notes">
        {notes
          .split(/\n\s*\n/)
          .map((para) => para.trim())
          .filter(Boolean)
          .map((para, i) => (
            <p key={i}>{para}</p>
          ))}
      </div>
    </DialogFrame>
  );
}
