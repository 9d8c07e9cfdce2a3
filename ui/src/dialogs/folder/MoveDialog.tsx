import { useEffect, useState } from "preact/hooks";
import { t, tError } from "../../i18n";
import { closeDialog } from "../../stores/dialogs";
import { boot } from "../../stores/boot";
import { DialogFrame } from "../DialogFrame";
import { FolderInput } from "./FolderInput";
import { createMove } from "./move";
import { MoveProgressCard } from "./MoveProgressCard";
import "./folder.css";

export function MoveDialog({ id }: { id: number }) {
  const [move] = useState(() => createMove(() => closeDialog(id)));
  useEffect(() => () => move.dispose(), [move]);
  const block = move.block.value;
  const error = move.error.value;
  const notes = block !== null && block !== "wait" ? [block] : [];
  return (
    <>
      <DialogFrame
        id={id}
        testId="move-dialog"
        class="folder-dialog"
        kicker={t("move.kicker")}
        title={t("move.title")}
        actions={
          <>
            <button class="pill" onClick={() => closeDialog(id)}>
              {t("dialog.cancel")}
            </button>
            <button
              class="pill accent wide-pill"
              disabled={block !== null || move.progress.value !== null}
              onClick={() => void move.go()}
              data-testid="move-go"
            >
              {t("move.go")}
            </button>
          </>
        }
      >
        <div class="form">
          <p>{t("move.text")}</p>
          <div class="field">
            <span class="field-label">{t("move.from")}</span>
            <span class="path-box" data-testid="move-from">
              {boot.value?.paths.gameDir}
            </span>
          </div>
          <FolderInput
            field={move.folder}
            label={t("move.to")}
            hint={t("move.toHint")}
            notes={notes}
            disabled={move.progress.value !== null}
          />
          {error !== null && (
            <p
              class={`form-alert ${error === "err.cancelled" ? "warn" : "error"}`}
              role="alert"
              data-testid="move-error"
            >
              {tError(error)}
            </p>
          )}
          {move.restart.value && (
            <p class="form-alert warn" data-testid="move-restart-note">
              {t("move.restartNote")}
            </p>
          )}
        </div>
      </DialogFrame>
      {move.progress.value !== null && <MoveProgressCard move={move} />}
    </>
  );
}
