import { t } from "../../i18n";
import { ConfirmActions } from "../ConfirmActions";
import { DialogFrame } from "../DialogFrame";

export function ResetConfirm({ id, onConfirm }: { id: number; onConfirm: () => void }) {
  return (
    <DialogFrame
      id={id}
      tone="danger"
      testId="reset-dialog"
      title={t("about.resetConfirm")}
      actions={
        <ConfirmActions
          id={id}
          danger
          cancel={t("dialog.cancel")}
          confirm={t("about.resetGo")}
          onConfirm={onConfirm}
        />
      }
    >
      <p>{t("about.resetSafe")}</p>
    </DialogFrame>
  );
}
