import { useEffect, useState } from "preact/hooks";
import { t, tCount } from "../../i18n";
import { closeDialog } from "../../stores/dialogs";
import { plan } from "../../stores/update";
import { Switch } from "../controls";
import { DialogFrame } from "../DialogFrame";
import { FolderInput } from "./FolderInput";
import { createInstall } from "./install";
import "./folder.css";

export function InstallDialog({ id }: { id: number }) {
  const [install] = useState(() => createInstall(() => closeDialog(id)));
  useEffect(() => () => install.dispose(), [install]);
  const p = plan.value;
  const hasClient = install.hasClient.value;
  const text = hasClient
    ? t("install.alreadyThere")
    : p !== null && !p.upToDate
      ? t("install.size", { files: tCount(p.files, "files"), size: p.bytesHuman })
      : t("install.intro");
  return (
    <DialogFrame
      id={id}
      testId="install-dialog"
      class="folder-dialog"
      kicker={t("install.kicker")}
      title={t("install.title")}
      actions={
        <button
          class="pill accent wide-pill"
          disabled={!install.ready.value}
          onClick={install.go}
          data-testid="install-go"
        >
          {t(hasClient ? "install.useFound" : "action.install")}
        </button>
      }
    >
      <div class="form">
        <p class="dialog-lead" data-testid="install-text">
          {text}
        </p>
        <FolderInput
          field={install.folder}
          label={t("install.where")}
          hint={t("install.whereHint")}
          notes={install.notes.value}
        />
        <Switch
          label={t("install.startMenu")}
          checked={install.startMenu.value}
          onChange={(on) => (install.startMenu.value = on)}
          testId="install-start-menu"
        />
        <p class="dialog-note">{t("install.copyNote")}</p>
      </div>
    </DialogFrame>
  );
}
