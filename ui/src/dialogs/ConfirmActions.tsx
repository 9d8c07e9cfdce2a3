import { closeDialog } from "../stores/dialogs";

interface Props {
  id: number;
  cancel: string;
  confirm: string;
  danger?: boolean;
  disabled?: boolean;
  // Runs after the dialog has closed.
  onConfirm: () => void;
}

// Cancel and confirm. A confirmation closes first and then acts, so the screen behind shows the
// action's progress.
export function ConfirmActions({ id, cancel, confirm, danger, disabled, onConfirm }: Props) {
  return (
    <>
      <button class="pill" onClick={() => closeDialog(id)} data-testid="dialog-cancel">
        {cancel}
      </button>
      <button
        class={`pill ${danger ? "danger-solid" : "accent"}`}
        disabled={disabled}
        onClick={() => {
          closeDialog(id);
          onConfirm();
        }}
        data-testid="dialog-confirm"
      >
        {confirm}
      </button>
    </>
  );
}
