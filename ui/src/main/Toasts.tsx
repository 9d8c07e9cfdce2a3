import { shownToasts } from "../logic/toasts";
import { Icon } from "../shared/Icon";
import { dismissToast, toasts } from "../stores/toasts";

export function Toasts() {
  return (
    <div class="toasts" aria-live="polite">
      {shownToasts(toasts.value).map((toast) => (
        <button
          key={toast.id}
          class={`toast ink small ${toast.kind}`}
          onClick={() => dismissToast(toast.id)}
          data-testid="toast"
          data-kind={toast.kind}
        >
          <span class="toast-mark">
            <Icon name={toast.kind === "ok" ? "check" : "close"} size={14} />
          </span>
          <span class="toast-text">{toast.text}</span>
        </button>
      ))}
    </div>
  );
}
