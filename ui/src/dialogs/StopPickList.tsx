import { useState } from "preact/hooks";
import type { RunningClient } from "../bridge/types";
import { t, tCount } from "../i18n";
import { knownClass } from "../shared/ClassEmblem";
import { Icon } from "../shared/Icon";
import { accounts } from "../stores/accounts";
import { stopClients } from "../flows/clients";
import { ConfirmActions } from "./ConfirmActions";
import { DialogFrame } from "./DialogFrame";

interface Props {
  id: number;
  clients: RunningClient[];
  ticked: number[];
}

export function StopPickList({ id, clients, ticked }: Props) {
  const [chosen, setChosen] = useState<number[]>(ticked);
  const toggle = (pid: number) =>
    setChosen(chosen.includes(pid) ? chosen.filter((p) => p !== pid) : [...chosen, pid]);
  return (
    <DialogFrame
      id={id}
      tone="danger"
      testId="stop-pick-dialog"
      kicker={t("stop.inGame", { n: tCount(clients.length, "windows") })}
      title={t("stop.title")}
      actions={
        <ConfirmActions
          id={id}
          danger
          cancel={t("stop.cancel")}
          confirm={t("stop.confirmN", { n: chosen.length })}
          disabled={chosen.length === 0}
          onConfirm={() =>
            void stopClients(clients.map((c) => c.pid).filter((p) => chosen.includes(p)))
          }
        />
      }
    >
      <p>{t("stop.pick")}</p>
      <div class="pick-list" role="group">
        {clients.map((c) => {
          const account = accounts.value.find((a) => a.id === c.account);
          const cls = account ? knownClass(account.class) : null;
          const on = chosen.includes(c.pid);
          return (
            <label
              class={`pick ${on ? "on" : ""}`}
              key={c.pid}
              data-testid="stop-pick-item"
              data-pid={c.pid}
            >
              <input type="checkbox" checked={on} onChange={() => toggle(c.pid)} />
              <span class="pick-box" aria-hidden="true">
                {on && <Icon name="check" size={12} />}
              </span>
              <span class="pick-text">
                <span class="pick-name">{c.nick || c.login || t("stop.unknownName")}</span>
                <span class="pick-sub">
                  {account
                    ? [account.login, cls ? t(`class.${cls}`) : ""].filter(Boolean).join(" · ")
                    : t("stop.unknown")}
                </span>
              </span>
              <span class="pick-pid">{t("stop.pid", { pid: c.pid })}</span>
            </label>
          );
        })}
      </div>
      <p class="dialog-warn">{t("stop.warn")}</p>
    </DialogFrame>
  );
}
