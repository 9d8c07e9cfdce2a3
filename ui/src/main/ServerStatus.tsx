import { groupNumber } from "../i18n/text";
import { lang, t, tLocal } from "../i18n";
import { Tip } from "../shared/Tip";
import { content } from "../stores/content";

// A dot, the player count and "in game"; an offline server counts nobody and shows red.
export function ServerStatus() {
  const status = content.value?.status;
  if (!status) return null;
  const online = status.online;
  const players = online ? status.players : 0;
  const label = tLocal(status.label);
  const hint = [t(online ? "common.serverOnline" : "common.serverOffline"), label]
    .filter((s) => s !== "")
    .join(" · ");
  return (
    <Tip text={hint} below>
      <div
        class={`server ${online ? "on" : "off"} ${status.stale ? "stale" : ""}`}
        data-testid="server-status"
        tabIndex={0}
      >
        <span class="server-dot" />
        <span class="server-count">
          {t("common.players", { n: groupNumber(players, lang.value) })}
        </span>
        <span class="server-word">{t("common.inGame")}</span>
      </div>
    </Tip>
  );
}
