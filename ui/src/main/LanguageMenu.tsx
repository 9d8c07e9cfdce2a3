import { lang } from "../i18n";
import { Icon } from "../shared/Icon";
import { Menu } from "../shared/Menu";
import { setLanguage } from "../flows/settings";

const LANGUAGES = [
  { code: "ru", short: "RU", name: "Русский" },
  { code: "en", short: "EN", name: "English" },
] as const;

export function LanguageMenu() {
  const current = lang.value;
  return (
    <Menu
      align="right"
      testId="language-menu"
      trigger={(open, toggle) => (
        <button
          class={`lang-btn ${open ? "open" : ""}`}
          onClick={toggle}
          data-testid="language-button"
        >
          {current.toUpperCase()}
          <Icon name="chevron" size={14} />
        </button>
      )}
      items={LANGUAGES.map((l) => ({
        key: l.code,
        label: (
          <span class="lang-item">
            <b>{l.short}</b> {l.name}
          </span>
        ),
        active: l.code === current,
        onSelect: () => void setLanguage(l.code),
      }))}
    />
  );
}
