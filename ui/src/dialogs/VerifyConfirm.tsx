import { t } from "../i18n";
import { verifyGame } from "../flows/update";
import { left } from "../main/view_state";
import { ConfirmActions } from "./ConfirmActions";
import { DialogFrame } from "./DialogFrame";

export function VerifyConfirm({ id }: { id: number }) {
  return (
    <DialogFrame
      id={id}
      testId="verify-dialog"
      kicker={t("verify.kicker", { version: left.value.value })}
      title={t("verify.title")}
      actions={
        <ConfirmActions
          id={id}
          cancel={t("verify.cancel")}
          confirm={t("verify.confirm")}
          onConfirm={() => void verifyGame()}
        />
      }
    >
      <p>{t("verify.what")}</p>
      <p>{t("verify.time")}</p>
      <p class="dialog-note">{t("verify.when", { update: t("action.update") })}</p>
    </DialogFrame>
  );
}
