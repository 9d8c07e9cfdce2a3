import { t, tError } from "../i18n";
import { bootError } from "../stores/boot";
import { closeWindow } from "../flows/settings";
import { Icon } from "../shared/Icon";

// Instead of the screen: the one line that says why the launcher could not start.
export function BootError() {
  return (
    <div class="boot-error">
      <button class="top-btn close boot-close" onClick={closeWindow} aria-label={t("nav.close")}>
        <Icon name="close" />
      </button>
      <p class="boot-error-line ink small" role="alert" data-testid="boot-error">
        {tError(bootError.value)}
      </p>
    </div>
  );
}
