import { t } from "../i18n";
import { Icon } from "../shared/Icon";
import { Menu } from "../shared/Menu";
import { Tip } from "../shared/Tip";
import { profileLabel } from "../logic/profiles";
import { pendingRelease } from "../logic/update_state";
import { gameFound } from "../stores/boot";
import { openDialog } from "../stores/dialogs";
import { launching } from "../stores/clients";
import { busy, plan } from "../stores/update";
import { openEditor } from "../flows/accounts";
import { play as startPlay } from "../flows/clients";
import { setClient } from "../flows/settings";
import { updateGame } from "../flows/update";
import { play, profile, profiles, texts } from "./view_state";

function act(action: string): void {
  if (action === "update") void updateGame();
  else if (action === "addAccount") openEditor(null);
  else if (action === "play") void startPlay();
  else openDialog({ kind: "install" });
}

export function PlayButton() {
  const p = play.value;
  const choices = profiles.value;
  const withMenu = gameFound.value && !pendingRelease(plan.value) && choices.length > 1;
  return (
    <div class={`play-group ${withMenu ? "with-menu" : ""}`}>
      <Tip text={p.hint}>
        <span class="play-tip">
          <button
            class={`play ${p.action}`}
            disabled={p.disabled}
            onClick={() => act(p.action)}
            data-testid="play-button"
            data-action={p.action}
          >
            <span class="play-label">{p.label}</span>
          </button>
        </span>
      </Tip>
      {withMenu && (
        <Menu
          align="right"
          up
          testId="profile-menu"
          trigger={(open, toggle) => (
            <button
              class={`play-chevron ${open ? "open" : ""}`}
              disabled={busy.value || launching.value}
              onClick={toggle}
              aria-label={t("settings.client")}
              data-testid="profile-button"
            >
              <Icon name="chevron" size={18} />
            </button>
          )}
          items={choices.map((c) => {
            const label = profileLabel(c, texts.value);
            return {
              key: c.id,
              active: c.id === profile.value?.id,
              label: (
                <span class="profile-item">
                  {label.main}
                  {label.small && <small>{label.small}</small>}
                </span>
              ),
              onSelect: () => void setClient(c.id),
            };
          })}
        />
      )}
    </div>
  );
}
