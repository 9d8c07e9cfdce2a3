import { tLocal } from "../i18n";
import { Icon, socialIcon } from "../shared/Icon";
import { Tip } from "../shared/Tip";
import { config } from "../stores/boot";
import { content } from "../stores/content";
import { openUrl } from "../flows/settings";

export function Socials() {
  const fromContent = content.value?.socials ?? [];
  const socials = fromContent.length > 0 ? fromContent : (config.value?.socials ?? []);
  return (
    <div class="socials">
      {socials.map((s, i) => {
        const label = tLocal(s.label);
        return (
          <Tip text={label} below key={i}>
            <button class="top-btn social" aria-label={label} onClick={() => openUrl(s.url)}>
              <Icon name={socialIcon(s.icon, label)} />
            </button>
          </Tip>
        );
      })}
    </div>
  );
}
