import { useEffect, useRef } from "preact/hooks";
import { t, tError } from "../../i18n";
import { LIMITS } from "../../logic/account_rules";
import { Spinner } from "../../shared/Spinner";
import type { Editor } from "./editor";

export function codeHeading(editor: Editor) {
  const backup = editor.mode.value === "backup";
  return {
    kicker: t("auth.badgeStep2"),
    title: t(backup ? "auth.backupTitle" : "auth.codeTitle"),
    actions: backup ? (
      <button
        class="pill accent wide-pill"
        type="submit"
        form="backup-form"
        disabled={editor.busy.value || editor.backup.value.trim() === ""}
        data-testid="backup-submit"
      >
        {editor.busy.value && <Spinner />}
        {t("auth.confirm")}
      </button>
    ) : null,
  };
}

function DigitBoxes({ editor }: { editor: Editor }) {
  const refs = useRef<(HTMLInputElement | null)[]>([]);
  const { digits, focus } = editor.boxes.value;
  const busy = editor.busy.value;
  useEffect(() => {
    if (!busy) refs.current[focus]?.focus();
  }, [focus, digits.join(""), busy]);
  return (
    <div class="digits" role="group" aria-label={t("auth.codeTitle")}>
      {digits.map((d, i) => (
        <input
          key={i}
          ref={(el) => {
            refs.current[i] = el;
          }}
          class={`digit ${d ? "filled" : ""}`}
          value={d}
          inputMode="numeric"
          autoComplete={i === 0 ? "one-time-code" : "off"}
          aria-label={t("auth.digit", { n: i + 1 })}
          disabled={busy}
          onFocus={(e) => e.currentTarget.select()}
          onPaste={(e) => {
            e.preventDefault();
            editor.typeDigits(i, e.clipboardData?.getData("text") ?? "");
          }}
          onInput={(e) => {
            const box = e.currentTarget;
            editor.typeDigits(i, box.value);
            // What was not taken (a letter, say) leaves the box as the editor has it.
            box.value = editor.boxes.value.digits[i] ?? "";
          }}
          onKeyDown={(e) => {
            if (e.key === "Backspace") {
              e.preventDefault();
              editor.eraseDigit(i);
            } else if (e.key === "ArrowLeft" && i > 0) {
              e.preventDefault();
              refs.current[i - 1]?.focus();
            } else if (e.key === "ArrowRight" && i < LIMITS.codeDigits - 1) {
              e.preventDefault();
              refs.current[i + 1]?.focus();
            }
          }}
          data-testid="code-digit"
        />
      ))}
    </div>
  );
}

export function CodeView({ editor }: { editor: Editor }) {
  const c = editor.challenge.value;
  const backup = editor.mode.value === "backup";
  const busy = editor.busy.value;
  const error = editor.codeError.value;
  return (
    <div class="form">
      <p class="dialog-lead">
        {c &&
          t(c.reason === "newIp" ? "auth.reasonNewIp" : "auth.reasonNewDevice", { login: c.login })}
      </p>
      <p>{t(backup ? "auth.backupLead" : "auth.codeLead")}</p>
      {error !== null && (
        <p class="form-alert error" role="alert" data-testid="code-error">
          {tError(error)}
        </p>
      )}
      {backup ? (
        <form
          id="backup-form"
          onSubmit={(e) => {
            e.preventDefault();
            void editor.submitBackup();
          }}
        >
          <label class="field">
            <span class="field-label">{t("auth.backupLabel")}</span>
            <input
              class="field-input code-input"
              value={editor.backup.value}
              maxLength={LIMITS.backupCode}
              disabled={busy}
              autoFocus
              spellcheck={false}
              autoComplete="off"
              onInput={(e) => editor.setBackup(e.currentTarget.value)}
              data-testid="backup-input"
            />
          </label>
        </form>
      ) : (
        <>
          <DigitBoxes editor={editor} />
          <p class="code-status" aria-live="polite" data-testid="code-status">
            {busy && <Spinner />}
            {t(busy ? "auth.checking" : "auth.autoCheck")}
          </p>
        </>
      )}
      <div class="form-links">
        {!editor.fromLaunch && (
          <button
            type="button"
            class="link-btn"
            disabled={busy}
            onClick={editor.signInAgain}
            data-testid="sign-in-again"
          >
            {t("auth.again")}
          </button>
        )}
        <button
          type="button"
          class="link-btn"
          disabled={busy}
          onClick={editor.switchMode}
          data-testid="code-mode"
        >
          {t(backup ? "auth.toApp" : "auth.toBackup")}
        </button>
      </div>
    </div>
  );
}
