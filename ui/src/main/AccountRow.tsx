import type { Account } from "../bridge/types";
import { t } from "../i18n";
import { clickRow } from "../logic/selection";
import { ClassEmblem, knownClass } from "../shared/ClassEmblem";
import { Icon } from "../shared/Icon";
import { Tip } from "../shared/Tip";
import { selection } from "../stores/accounts";
import { running } from "../stores/clients";
import { askDelete, openEditor, select } from "../flows/accounts";
import { askStop } from "../flows/clients";

interface Props {
  account: Account;
  selected: boolean;
  dragging: boolean;
  dropTarget: boolean;
  onDragStart: () => void;
  onDragEnd: () => void;
  onDrop: () => void;
}

export function AccountRow(p: Props) {
  const { account } = p;
  const client = running.value.find((c) => c.account === account.id);
  const playing = client !== undefined;
  const known = knownClass(account.class);

  let second: string;
  if (playing)
    second = [client.nick || account.nick, t("accounts.playing")].filter(Boolean).join(" · ");
  else if (account.signedIn) {
    second = account.nick
      ? [account.nick, known ? t(`class.${known}`) : ""].filter(Boolean).join(" · ")
      : t("accounts.noCharacter");
  } else second = t("accounts.signedOut");

  const stopName = client?.nick || account.nick || account.login;

  return (
    <div
      class={`row ${p.selected ? "selected" : ""} ${playing ? "playing" : ""} ${
        account.signedIn ? "" : "signed-out"
      } ${p.dragging ? "dragging" : ""} ${p.dropTarget ? "drop-target" : ""}`}
      role="option"
      aria-selected={p.selected}
      tabIndex={0}
      draggable
      data-testid="account-row"
      data-account={account.id}
      onClick={(e) => select(clickRow(selection.value, account.id, e))}
      onDblClick={() => {
        if (!playing) openEditor(account);
      }}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          select([account.id]);
        }
      }}
      onDragStart={(e) => {
        e.dataTransfer?.setData("text/plain", account.id);
        if (e.dataTransfer) e.dataTransfer.effectAllowed = "move";
        p.onDragStart();
      }}
      onDragEnd={p.onDragEnd}
      onDragOver={(e) => {
        if (p.dropTarget) e.preventDefault();
      }}
      onDrop={(e) => {
        e.preventDefault();
        p.onDrop();
      }}
    >
      <span class="row-check" aria-hidden="true">
        {p.selected && <Icon name="check" size={12} />}
      </span>
      {account.signedIn || playing ? <ClassEmblem name={account.class} /> : <ClassEmblem name="" />}
      <div class="row-text">
        <Tip text={account.login} onlyWhenCut>
          <span class="row-login cut">{account.login}</span>
        </Tip>
        <span class="row-second cut">
          {playing && <span class="live-dot" />}
          {second}
        </span>
      </div>
      <div class="row-actions">
        {playing ? (
          <Tip text={t("accounts.stopOne", { name: stopName })}>
            <button
              class="row-btn danger"
              aria-label={t("accounts.stopOne", { name: stopName })}
              data-testid="row-stop"
              onClick={(e) => {
                e.stopPropagation();
                askStop([client]);
              }}
            >
              <Icon name="stop" size={14} />
            </button>
          </Tip>
        ) : (
          <>
            <Tip text={t("accounts.edit")}>
              <button
                class="row-btn"
                aria-label={t("accounts.edit")}
                data-testid="row-edit"
                onClick={(e) => {
                  e.stopPropagation();
                  openEditor(account);
                }}
              >
                <Icon name="edit" size={15} />
              </button>
            </Tip>
            <Tip text={t("accounts.delete")}>
              <button
                class="row-btn danger"
                aria-label={t("accounts.delete")}
                data-testid="row-delete"
                onClick={(e) => {
                  e.stopPropagation();
                  askDelete(account);
                }}
              >
                <Icon name="trash" size={15} />
              </button>
            </Tip>
          </>
        )}
      </div>
    </div>
  );
}
