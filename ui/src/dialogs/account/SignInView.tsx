import { t, tError } from "../../i18n";
import { LIMITS, recoveryUrl } from "../../logic/account_rules";
import { captchaOrigin } from "../../logic/captcha";
import { openUrl } from "../../flows/settings";
import { Icon } from "../../shared/Icon";
import { Spinner } from "../../shared/Spinner";
import { Tip } from "../../shared/Tip";
import { config } from "../../stores/boot";
import type { Editor } from "./editor";

// The registration page: the registration address, else the product site.
function registerUrl(): string {
  const server = config.value?.server;
  return (server?.registerUrl || server?.siteUrl || "").trim();
}

export function signInHeading(editor: Editor) {
  const isNew = editor.isNew.value;
  return {
    kicker: t(isNew ? "auth.badgeNew" : "auth.badgeAccount"),
    title: t(isNew ? "auth.titleSignIn" : "auth.titleBack"),
    actions: (
      <button
        class="pill accent wide-pill"
        type="submit"
        form="sign-in-form"
        disabled={editor.busy.value}
        data-testid="sign-in-submit"
      >
        {editor.busy.value && <Spinner />}
        {t("auth.submit")}
      </button>
    ),
  };
}

export function SignInView({ editor }: { editor: Editor }) {
  const isNew = editor.isNew.value;
  const register = registerUrl();
  const recover = recoveryUrl(register);
  const captcha = captchaOrigin(config.value?.server.authUrl ?? "");
  const errors = editor.fieldErrors.value;
  const error = editor.signInError.value;
  const notice = editor.notice;
  const busy = editor.busy.value;
  return (
    <form
      id="sign-in-form"
      class="form"
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void editor.submitSignIn();
      }}
    >
      {isNew && register && (
        <div class="tabs" role="tablist">
          <button type="button" role="tab" aria-selected="true" class="tab on">
            {t("auth.tabSignIn")}
          </button>
          <button type="button" role="tab" class="tab" onClick={() => openUrl(register)}>
            {t("auth.tabRegister")}
          </button>
        </div>
      )}
      {error !== null ? (
        <p class="form-alert error" role="alert" data-testid="sign-in-error">
          {tError(error)}
        </p>
      ) : (
        notice && (
          <p class="form-alert warn" data-testid="sign-in-notice">
            {t(notice.key, notice.values)}
          </p>
        )
      )}
      <label class="field">
        <span class="field-label">{t("auth.login")}</span>
        <input
          class={`field-input ${errors.login ? "invalid" : ""}`}
          value={editor.login.value}
          maxLength={LIMITS.login}
          readOnly={!isNew}
          disabled={busy && isNew}
          autoComplete="username"
          spellcheck={false}
          autoFocus={isNew}
          onInput={(e) => editor.setLogin(e.currentTarget.value)}
          data-testid="login-input"
        />
        {errors.login && (
          <span class="field-error" data-testid="login-error">
            {t(errors.login)}
          </span>
        )}
      </label>
      <label class="field">
        <span class="field-label">{t("auth.password")}</span>
        <span class="field-with-button">
          <input
            class={`field-input ${errors.password ? "invalid" : ""}`}
            type={editor.showPassword.value ? "text" : "password"}
            value={editor.password.value}
            maxLength={LIMITS.password}
            disabled={busy}
            autoComplete="current-password"
            spellcheck={false}
            autoFocus={!isNew}
            onInput={(e) => editor.setPassword(e.currentTarget.value)}
            data-testid="password-input"
          />
          <Tip text={t(editor.showPassword.value ? "auth.hidePassword" : "auth.showPassword")}>
            <button
              type="button"
              class="field-button"
              aria-label={t(editor.showPassword.value ? "auth.hidePassword" : "auth.showPassword")}
              aria-pressed={editor.showPassword.value}
              onClick={() => (editor.showPassword.value = !editor.showPassword.value)}
              data-testid="password-toggle"
            >
              <Icon name={editor.showPassword.value ? "eyeOff" : "eye"} size={17} />
            </button>
          </Tip>
        </span>
        {errors.password && (
          <span class="field-error" data-testid="password-error">
            {t(errors.password)}
          </span>
        )}
      </label>
      {recover && (
        <button type="button" class="link-btn forgot" onClick={() => openUrl(recover)}>
          {t("auth.forgot")}
        </button>
      )}
      {captcha && (
        <p class="captcha-note">
          <Icon name="shield" size={14} />
          <span>
            {t("auth.captchaNote")}{" "}
            <button type="button" class="link-btn" onClick={() => openUrl(`${captcha}/privacy`)}>
              {t("auth.captchaPrivacy")}
            </button>
            {" · "}
            <button type="button" class="link-btn" onClick={() => openUrl(`${captcha}/terms`)}>
              {t("auth.captchaTerms")}
            </button>
          </span>
        </p>
      )}
    </form>
  );
}
