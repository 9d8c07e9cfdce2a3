import type { Role } from "../../bridge/types";
import { t, tError } from "../../i18n";
import { ClassEmblem, knownClass } from "../../shared/ClassEmblem";
import { Spinner } from "../../shared/Spinner";
import { Tip } from "../../shared/Tip";
import type { Editor } from "./editor";

export function characterHeading(editor: Editor) {
  const done = editor.done.value;
  const busy = editor.busy.value;
  return {
    kicker: t(done ? "auth.badgeDone" : "auth.badgeAccount"),
    title: t(done ? "auth.doneTitle" : "auth.profileTitle"),
    actions: (
      <>
        {done ? (
          <button class="pill" disabled={busy} onClick={editor.skip} data-testid="character-skip">
            {t("auth.skip")}
          </button>
        ) : (
          <button
            class="pill danger footer-left"
            disabled={busy}
            onClick={() => void editor.signOut()}
            data-testid="sign-out"
          >
            {t("auth.signOut")}
          </button>
        )}
        <button
          class="pill accent"
          disabled={busy || editor.rolesLoading.value}
          onClick={() => void editor.saveCharacter()}
          data-testid="character-save"
        >
          {busy && <Spinner />}
          {t("auth.save")}
        </button>
      </>
    ),
  };
}

const className = (cls: string): string => {
  const known = knownClass(cls);
  return known ? t(`class.${known}`) : t("dialog.classNone");
};

function RoleChoice(props: {
  on: boolean;
  name: string;
  sub: string;
  role?: Role;
  onPick: () => void;
}) {
  const { on, role } = props;
  return (
    <label class={`choice ${on ? "on" : ""}`} data-testid="role-choice" data-name={props.name}>
      <input type="radio" name="role" checked={on} onChange={props.onPick} />
      {role ? <ClassEmblem name={role.class} size={34} /> : <span class="choice-none">—</span>}
      <span class="choice-text">
        <span class="choice-name cut">{props.name}</span>
        <span class="choice-sub cut">{props.sub}</span>
      </span>
      {role && (
        <Tip text={t("auth.roleLevel", { n: role.level })}>
          <span class="choice-level">{role.level}</span>
        </Tip>
      )}
    </label>
  );
}

export function CharacterView({ editor }: { editor: Editor }) {
  const a = editor.account.value;
  const roles = editor.roles.value;
  const loading = editor.rolesLoading.value;
  const rolesError = editor.rolesError.value;
  const missing = editor.missing.value;
  const chosen = editor.chosen.value;
  return (
    <div class="form">
      {editor.done.value ? (
        <p class="dialog-lead">{t("auth.doneLead", { login: a?.login ?? "" })}</p>
      ) : (
        <p class="dialog-lead account-login">{a?.login}</p>
      )}
      {editor.characterError.value !== null && (
        <p class="form-alert error" role="alert" data-testid="character-error">
          {tError(editor.characterError.value)}
        </p>
      )}
      {missing !== null && (
        <p class="form-alert warn" data-testid="role-missing">
          {t("auth.roleMissing", { name: missing })}
        </p>
      )}
      {loading ? (
        <p class="roles-state" data-testid="roles-loading">
          <Spinner size={16} />
          {t("auth.rolesLoading")}
        </p>
      ) : rolesError !== null ? (
        <div class="roles-state error" data-testid="roles-error">
          <span>{tError(rolesError)}</span>
          <button class="pill small-pill" onClick={editor.retryRoles} data-testid="roles-retry">
            {t("auth.retry")}
          </button>
        </div>
      ) : (
        roles.length === 0 && (
          <p class="roles-state" data-testid="roles-empty">
            {t("auth.rolesEmpty")}
          </p>
        )
      )}
      <div class="field">
        <span class="field-label">{t("auth.rolesLabel")}</span>
        <div class="choices" role="radiogroup" aria-label={t("auth.rolesLabel")}>
          <RoleChoice
            on={chosen.nick === ""}
            name={t("auth.roleNone")}
            sub={t("auth.roleNoneHint")}
            onPick={() => editor.choose("", "")}
          />
          {roles.map((r) => (
            <RoleChoice
              key={r.id}
              on={chosen.nick === r.name}
              name={r.name}
              sub={className(r.class)}
              role={r}
              onPick={() => editor.choose(r.name, r.class)}
            />
          ))}
        </div>
        <span class="field-hint">{t("auth.roleHint")}</span>
      </div>
    </div>
  );
}
