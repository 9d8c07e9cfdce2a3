import { call } from "../../bridge/bridge";
import { t, tError } from "../../i18n";
import { boot, config } from "../../stores/boot";
import { closeDialog, type InstallReport as Report } from "../../stores/dialogs";
import { toast } from "../../stores/toasts";
import { Icon } from "../../shared/Icon";
import { DialogFrame } from "../DialogFrame";
import "./folder.css";

export function InstallReport({ id, report }: { id: number; report: Report }) {
  const dir = boot.value?.paths.gameDir ?? "";
  const name = config.value?.game.shortcutName ?? "";
  return (
    <DialogFrame
      id={id}
      testId="install-report"
      class="folder-dialog"
      title={t("install.doneTitle")}
      actions={
        <>
          <button
            class="pill"
            onClick={() =>
              void call("open_path", { path: dir }).catch((e: unknown) => toast(tError(e), "error"))
            }
            data-testid="report-open"
          >
            {t("install.openFolder")}
          </button>
          <button
            class="pill accent wide-pill"
            onClick={() => closeDialog(id)}
            data-testid="report-play"
          >
            {t("install.donePlay")}
          </button>
        </>
      }
    >
      <div class="form">
        <div class="report-row">
          <span class="report-mark" aria-hidden="true">
            <Icon name="check" size={26} />
          </span>
          <p class="dialog-lead" data-testid="report-text">
            {t(report.copied ? "install.doneCopied" : "install.doneHere", { name })}
          </p>
        </div>
        <div class="field">
          <span class="field-label">{t("install.doneWhere")}</span>
          <span class="path-box" data-testid="report-dir">
            {dir}
          </span>
        </div>
      </div>
    </DialogFrame>
  );
}
