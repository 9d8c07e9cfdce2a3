import { startWindowDrag } from "../bridge/bridge";
import { t } from "../i18n";
import { Icon } from "../shared/Icon";
import { Tip } from "../shared/Tip";
import { openDialog } from "../stores/dialogs";
import { closeWindow, minimizeWindow } from "../flows/settings";
import { LanguageMenu } from "./LanguageMenu";
import { Logo } from "./Logo";
import { NavLinks } from "./NavLinks";
import { ServerStatus } from "./ServerStatus";
import { Socials } from "./Socials";
import "./top_bar.css";

// A press on the bar itself (not on a button, link or menu) moves the window.
function onBarPress(e: MouseEvent): void {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement | null;
  if (target?.closest("button, a, input, .menu, [role=menu]")) return;
  startWindowDrag();
}

export function TopBar() {
  return (
    <header class="top-bar" onMouseDown={onBarPress} data-testid="top-bar">
      <Logo />
      <NavLinks />
      <div class="top-right">
        <ServerStatus />
        <LanguageMenu />
        <Socials />
        <span class="top-sep" />
        <Tip text={t("nav.settings")} below>
          <button
            class="top-btn"
            aria-label={t("nav.settings")}
            data-testid="settings-button"
            onClick={() => openDialog({ kind: "settings" })}
          >
            <Icon name="settings" />
          </button>
        </Tip>
        <Tip text={t("nav.minimize")} below>
          <button class="top-btn" aria-label={t("nav.minimize")} onClick={minimizeWindow}>
            <Icon name="minimize" />
          </button>
        </Tip>
        <Tip text={t("nav.close")} below>
          <button
            class="top-btn close"
            aria-label={t("nav.close")}
            data-testid="close-button"
            onClick={closeWindow}
          >
            <Icon name="close" />
          </button>
        </Tip>
      </div>
    </header>
  );
}
