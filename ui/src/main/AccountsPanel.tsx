import { useState } from "preact/hooks";
import { t } from "../i18n";
import { dropBefore } from "../logic/selection";
import { Icon } from "../shared/Icon";
import { Tip } from "../shared/Tip";
import { accounts, selection } from "../stores/accounts";
import { config } from "../stores/boot";
import { openEditor, reorder } from "../flows/accounts";
import { openUrl } from "../flows/settings";
import { AccountRow } from "./AccountRow";
import { QuickTiles } from "./QuickTiles";
import "./accounts.css";

export function AccountsPanel() {
  const list = accounts.value;
  const selected = selection.value;
  const [dragged, setDragged] = useState<string | null>(null);
  const server = config.value?.server;
  const createUrl = (server?.registerUrl || server?.siteUrl || "").trim();

  const drop = (target: string) => {
    if (dragged === null) return;
    void reorder(
      dropBefore(
        list.map((a) => a.id),
        dragged,
        target,
      ),
    );
    setDragged(null);
  };

  return (
    <aside class="side">
      <section class="accounts ink tall" data-testid="accounts">
        {list.length === 0 ? (
          <div class="accounts-empty" data-testid="accounts-empty">
            <span class="empty-brush" aria-hidden="true">
              友
            </span>
            <h2>{t("accounts.empty")}</h2>
            <p>{t("accounts.emptyHint")}</p>
            <button class="pill accent" onClick={() => openEditor(null)} data-testid="add-account">
              <Icon name="plus" size={16} />
              {t("accounts.add")}
            </button>
            {createUrl && (
              <Tip text={t("accounts.createHint")}>
                <button class="link-btn" onClick={() => openUrl(createUrl)}>
                  {t("accounts.create")}
                </button>
              </Tip>
            )}
          </div>
        ) : (
          <>
            <header class="accounts-head">
              <h2>{t("accounts.title")}</h2>
              <span class="accounts-count">{list.length}</span>
              <Tip text={t("accounts.addHint")}>
                <button
                  class="round-btn"
                  aria-label={t("accounts.add")}
                  onClick={() => openEditor(null)}
                  data-testid="add-account"
                >
                  <Icon name="plus" size={16} />
                </button>
              </Tip>
            </header>
            <div class="accounts-list" role="listbox" aria-multiselectable="true">
              {list.map((account) => (
                <AccountRow
                  key={account.id}
                  account={account}
                  selected={selected.includes(account.id)}
                  dragging={dragged === account.id}
                  dropTarget={dragged !== null && dragged !== account.id}
                  onDragStart={() => setDragged(account.id)}
                  onDragEnd={() => setDragged(null)}
                  onDrop={() => drop(account.id)}
                />
              ))}
            </div>
            <footer class="accounts-foot" data-testid="accounts-foot">
              {selected.length > 1
                ? t("accounts.selected", { n: selected.length })
                : list.length > 1
                  ? t("accounts.multiHint")
                  : ""}
            </footer>
          </>
        )}
      </section>
      <QuickTiles />
    </aside>
  );
}
