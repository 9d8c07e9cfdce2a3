import { useEffect } from "preact/hooks";
import { DialogHost } from "./dialogs/DialogHost";
import { SelfUpdateScreen } from "./dialogs/SelfUpdateScreen";
import { AccountsPanel } from "./main/AccountsPanel";
import { BootError } from "./main/BootError";
import { BottomBar } from "./main/BottomBar";
import { Hero } from "./main/Hero";
import { NoticeBar } from "./main/NoticeBar";
import { Toasts } from "./main/Toasts";
import { TopBar } from "./main/TopBar";
import { lang } from "./i18n";
import { TooltipLayer } from "./shared/TooltipLayer";
import { boot, bootError, reduceMotion } from "./stores/boot";
import "./main/screen.css";

export function App() {
  useEffect(() => {
    document.documentElement.lang = lang.value;
  }, [lang.value]);
  const motion = reduceMotion.value ? "reduce-motion" : "";
  if (bootError.value !== null) {
    return (
      <div class={`screen ${motion}`}>
        <BootError />
      </div>
    );
  }
  if (!boot.value) return <div class="screen" />;
  return (
    <div class={`screen ${motion}`} data-testid="main-screen">
      <TopBar />
      <main class="middle">
        <div class="stage">
          <NoticeBar />
          <Hero />
        </div>
        <AccountsPanel />
      </main>
      <BottomBar />
      <Toasts />
      <DialogHost />
      <SelfUpdateScreen />
      <TooltipLayer />
    </div>
  );
}
