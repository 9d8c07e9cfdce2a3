import type { ComponentChildren } from "preact";
import { t } from "../i18n";
import { Icon } from "../shared/Icon";
import { closeDialog, dialogBusy } from "../stores/dialogs";
import "./dialogs.css";

interface Props {
  id: number;
  tone?: "calm" | "danger";
  kicker?: ComponentChildren;
  title: ComponentChildren;
  children?: ComponentChildren;
  actions: ComponentChildren;
  testId?: string;
  // More classes for the dialog's box (its size, say).
  class?: string;
}

// A modal dialog over the dimmed page: a click on the dimmed area or the close button closes it,
// except while it is busy (Escape is the page's own key).
export function DialogFrame({
  id,
  tone = "calm",
  kicker,
  title,
  children,
  actions,
  testId,
  class: extra = "",
}: Props) {
  const close = () => {
    if (!dialogBusy.value) closeDialog(id);
  };
  return (
    <div
      class="veil dialog-veil"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div
        class={`dialog ink tone-${tone} ${extra}`}
        role="dialog"
        aria-modal="true"
        data-testid={testId ?? "dialog"}
      >
        <button
          class="dialog-close top-btn"
          aria-label={t("common.close")}
          disabled={dialogBusy.value}
          onClick={close}
          data-testid="dialog-close"
        >
          <Icon name="close" />
        </button>
        {kicker && <p class="dialog-kicker">{kicker}</p>}
        <h2 class="dialog-title">{title}</h2>
        <div class="dialog-body">{children}</div>
        <div class="dialog-actions">{actions}</div>
      </div>
    </div>
  );
}
