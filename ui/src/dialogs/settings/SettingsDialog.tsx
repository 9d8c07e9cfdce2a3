import { useState } from "preact/hooks";
import { t } from "../../i18n";
import { Spinner } from "../../shared/Spinner";
import { closeDialog } from "../../stores/dialogs";
import { DialogFrame } from "../DialogFrame";
import { AboutPane } from "./AboutPane";
import { GeneralPane } from "./GeneralPane";
import { createSettings, type Tab } from "./settings";
import { VideoPane } from "./VideoPane";
import "./settings.css";

const TABS: readonly { tab: Tab; label: string }[] = [
  { tab: "general", label: "settings.tab.general" },
  { tab: "video", label: "settings.tab.video" },
  { tab: "about", label: "settings.tab.about" },
];

export function SettingsDialog({ id }: { id: number }) {
  const [settings] = useState(() => createSettings({ close: () => closeDialog(id) }));
  const tab = settings.tab.value;
  const busy = settings.busy.value;
  return (
    <DialogFrame
      id={id}
      testId="settings-dialog"
      class="settings-dialog"
      title={t("settings.title")}
      actions={
        <>
          <button
            class="pill danger footer-left"
            disabled={busy}
            onClick={settings.askReset}
            data-testid="settings-reset"
          >
            {t("about.reset")}
          </button>
          <button class="pill" disabled={busy} onClick={() => closeDialog(id)}>
            {t("dialog.cancel")}
          </button>
          <button
            class="pill accent wide-pill"
            disabled={busy}
            onClick={() => void settings.save()}
            data-testid="settings-save"
          >
            {busy && <Spinner />}
            {t("common.save")}
          </button>
        </>
      }
    >
      <div class="tabs settings-tabs" role="tablist">
        {TABS.map((x) => (
          <button
            key={x.tab}
            role="tab"
            aria-selected={x.tab === tab}
            class={`tab ${x.tab === tab ? "on" : ""}`}
            onClick={() => settings.openTab(x.tab)}
            data-testid={`settings-tab-${x.tab}`}
          >
            {t(x.label)}
          </button>
        ))}
      </div>
      <div class="settings-pane" role="tabpanel" data-testid={`settings-pane-${tab}`}>
        {tab === "general" && <GeneralPane settings={settings} />}
        {tab === "video" && <VideoPane settings={settings} />}
        {tab === "about" && <AboutPane settings={settings} />}
      </div>
    </DialogFrame>
  );
}
