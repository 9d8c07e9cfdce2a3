import type { Account } from "../bridge/types";
import { t } from "../i18n";
import { deleteAccount } from "../flows/accounts";
import { ConfirmActions } from "./ConfirmActions";
import { DialogFrame } from "./DialogFrame";

// The login is set in bold inside the sentence that names it.
function withBoldName(text: string, name: string) {
  const [before, after] = text.split("{name}");
  if (after === undefined) return text;
  return (
    <>
      {before}
      <b>{name}</b>
      {after}
    </>
  );
}

export function DeleteConfirm({ id, account }: { id: number; account: Account }) {
  return (
    <DialogFrame
      id={id}
      tone="danger"
      testId="delete-dialog"
      kicker={t("accounts.deleteKicker")}
      title={t("accounts.deleteTitle")}
      actions={
        <ConfirmActions
          id={id}
          danger
          cancel={t("dialog.cancel")}
          confirm={t("accounts.delete")}
          onConfirm={() => void deleteAccount(account.id)}
        />
      }
    >
      <p>{withBoldName(t("accounts.deleteWhat"), account.login)}</p>
      <p class="dialog-warn">{t("accounts.deleteWarn")}</p>
      <p class="dialog-note">{t("accounts.deleteSafe")}</p>
    </DialogFrame>
  );
}
