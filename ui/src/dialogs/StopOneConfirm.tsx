import type { RunningClient } from "../bridge/types";
import { t, tCount } from "../i18n";
import { clientName } from "../logic/names";
import { stopClients } from "../flows/clients";
import { texts } from "../main/view_state";
import { ConfirmActions } from "./ConfirmActions";
import { DialogFrame } from "./DialogFrame";

export function StopOneConfirm({ id, client }: { id: number; client: RunningClient }) {
  return (
    <DialogFrame
      id={id}
      tone="danger"
      testId="stop-one-dialog"
      kicker={t("stop.inGame", { n: tCount(1, "windows") })}
      title={t("stop.title")}
      actions={
        <ConfirmActions
          id={id}
          danger
          cancel={t("stop.cancel")}
          confirm={t("stop.confirmN", { n: 1 })}
          onConfirm={() => void stopClients([client.pid])}
        />
      }
    >
      <p class="dialog-lead">{t("stop.one", { name: clientName(client, texts.value) })}</p>
      <p>{t("stop.how")}</p>
      <p class="dialog-warn">{t("stop.warn")}</p>
    </DialogFrame>
  );
}
