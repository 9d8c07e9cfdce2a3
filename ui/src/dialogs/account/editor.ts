// The account editor's state and steps: sign-in with the captcha, the confirmation code and the
// character choice. One editor is made per open dialog. Errors are kept as the error strings the
// native side sent and formatted when drawn, so a change of language redraws them; nothing the
// player typed is dropped when a call fails.

import { batch, computed, signal } from "@preact/signals";
import { call } from "../../bridge/bridge";
import type { Account, Challenge, Role } from "../../bridge/types";
import { errorText } from "../../i18n/catalogue";
import { t, tError } from "../../i18n";
import {
  cleanBackupCode,
  completeCode,
  emptyBoxes,
  eraseBox,
  initialCharacter,
  LIMITS,
  limitField,
  savedAccount,
  signInErrors,
  startView,
  typeIntoBoxes,
  type CodeBoxes,
  type EditorView,
  type SignInErrors,
} from "../../logic/account_rules";
import type { Captcha } from "../../logic/captcha";
import { select, setAccounts } from "../../flows/accounts";
import { holdDialog, type Notice } from "../../stores/dialogs";
import { toast } from "../../stores/toasts";

export interface EditorOptions {
  account: Account | null;
  // A challenge met by a launch: its code closes the editor and plays again.
  challenge?: Challenge;
  notice?: Notice;
  // Makes the captcha of the sign-in view; null when the account site has none.
  captcha: () => Pick<Captcha, "token" | "close"> | null;
  close: () => void;
  // The play action, run again after a launch challenge was confirmed.
  playAgain: () => void;
}

export type Editor = ReturnType<typeof createEditor>;

export function createEditor(options: EditorOptions) {
  const fromLaunch = options.challenge !== undefined;
  const view = signal<EditorView>(startView(options.account, fromLaunch));
  const account = signal<Account | null>(options.account);
  const challenge = signal<Challenge | null>(options.challenge ?? null);
  // The account was just added: the character view says so and offers to skip.
  const done = signal(false);
  const busy = signal(false);

  const login = signal(options.account?.login ?? "");
  const password = signal("");
  const showPassword = signal(false);
  const fieldErrors = signal<SignInErrors>({});
  const signInError = signal<string | null>(null);

  const mode = signal<"app" | "backup">("app");
  const boxes = signal<CodeBoxes>(emptyBoxes());
  const backup = signal("");
  const codeError = signal<string | null>(null);

  const roles = signal<Role[]>([]);
  const rolesLoading = signal(false);
  const rolesError = signal<string | null>(null);
  const missing = signal<string | null>(null);
  const chosen = signal<{ nick: string; cls: string }>({ nick: "", cls: "" });
  const characterError = signal<string | null>(null);

  let captcha: Pick<Captcha, "token" | "close"> | null = null;
  let captchaMade = false;
  let disposed = false;
  let rolesRequest = 0;

  // The captcha frame lives from the first sign-in view until the editor closes.
  const enterSignIn = () => {
    if (!captchaMade) {
      captchaMade = true;
      captcha = options.captcha();
    }
    view.value = "signIn";
  };

  // Runs `work` as the dialog's one call at a time; meanwhile the dialog cannot be closed.
  async function guarded(work: () => Promise<void>): Promise<void> {
    if (busy.value) return;
    busy.value = true;
    const release = holdDialog();
    try {
      await work();
    } finally {
      busy.value = false;
      release();
    }
  }

  async function loadRoles(): Promise<void> {
    const a = account.value;
    if (!a) return;
    const request = ++rolesRequest;
    batch(() => {
      rolesLoading.value = true;
      rolesError.value = null;
    });
    try {
      const list = await call("account_roles", { id: a.id });
      if (request !== rolesRequest || disposed) return;
      const first = initialCharacter(a, list);
      batch(() => {
        roles.value = list;
        chosen.value = { nick: first.nick, cls: first.cls };
        missing.value = first.missing;
      });
      if (list.length === 0 && done.value) {
        toast(t("auth.rolesEmpty"));
        options.close();
      }
    } catch (e) {
      if (request !== rolesRequest || disposed) return;
      batch(() => {
        roles.value = [];
        rolesError.value = errorText(e);
      });
    } finally {
      if (request === rolesRequest) rolesLoading.value = false;
    }
  }

  const enterCharacter = (a: Account, isNew: boolean) => {
    batch(() => {
      account.value = a;
      done.value = isNew;
      missing.value = null;
      chosen.value = { nick: a.nick, cls: a.class };
      characterError.value = null;
      view.value = "character";
    });
    void loadRoles();
  };

  // A sign-in went through (directly or by its code): the list is the page's, a new account is
  // the only one selected, and the character is chosen next.
  const signedIn = (list: Account[], id: string, loginText: string) => {
    setAccounts(list);
    password.value = "";
    const saved = savedAccount(list, id, loginText);
    if (!saved) {
      options.close();
      return;
    }
    if (id === "") select([saved.id]);
    enterCharacter(saved, id === "");
  };

  const enterCode = (c: Challenge) => {
    batch(() => {
      challenge.value = c;
      mode.value = "app";
      boxes.value = emptyBoxes();
      backup.value = "";
      codeError.value = null;
      view.value = "code";
    });
  };

  const submitSignIn = () =>
    guarded(async () => {
      const errors = signInErrors(login.value, password.value);
      fieldErrors.value = errors;
      if (errors.login || errors.password) return;
      signInError.value = null;
      const a = account.value;
      const trimmed = login.value.trim();
      try {
        const token = captcha ? await captcha.token() : null;
        const answer = await call("account_save", {
          account: {
            id: a?.id ?? "",
            login: trimmed,
            nick: a?.nick ?? "",
            class: a?.class ?? "",
            note: a?.note ?? "",
            profile: a?.profile ?? "",
            password: password.value,
            captcha: token,
          },
        });
        if (answer.challenge) enterCode(answer.challenge);
        else signedIn(answer.accounts, a?.id ?? "", trimmed);
      } catch (e) {
        signInError.value = errorText(e);
      }
    });

  const verify = (code: string) =>
    guarded(async () => {
      const c = challenge.value;
      if (!c || code === "") return;
      codeError.value = null;
      try {
        const list = await call("account_verify", { ticket: c.ticket, code });
        if (fromLaunch) {
          setAccounts(list);
          options.close();
          options.playAgain();
          return;
        }
        signedIn(list, account.value?.id ?? "", c.login);
      } catch (e) {
        const raw = errorText(e);
        if (raw.startsWith("err.auth.codeExpired")) {
          challenge.value = null;
          if (fromLaunch) {
            options.close();
            toast(tError(raw), "error");
            return;
          }
          signInError.value = raw;
          enterSignIn();
          return;
        }
        batch(() => {
          codeError.value = raw;
          if (mode.value === "app") boxes.value = emptyBoxes();
        });
      }
    });

  // Typing or pasting into a digit box; six digits send the code at once.
  const typeDigits = (at: number, text: string) => {
    if (busy.value) return;
    boxes.value = typeIntoBoxes(boxes.value, at, text);
    const code = completeCode(boxes.value);
    if (code) void verify(code);
  };

  const signOut = () =>
    guarded(async () => {
      const a = account.value;
      if (!a) return;
      characterError.value = null;
      try {
        const list = await call("account_sign_out", { id: a.id });
        setAccounts(list);
        batch(() => {
          account.value = list.find((x) => x.id === a.id) ?? { ...a, signedIn: false };
          login.value = a.login;
          password.value = "";
          done.value = false;
          signInError.value = null;
          fieldErrors.value = {};
        });
        enterSignIn();
      } catch (e) {
        characterError.value = errorText(e);
      }
    });

  const saveCharacter = () =>
    guarded(async () => {
      const a = account.value;
      if (!a || rolesLoading.value) return;
      characterError.value = null;
      try {
        const answer = await call("account_save", {
          account: {
            id: a.id,
            login: a.login,
            nick: chosen.value.nick.trim(),
            class: chosen.value.cls,
            note: a.note,
            profile: a.profile,
            password: null,
            captcha: null,
          },
        });
        setAccounts(answer.accounts);
        options.close();
      } catch (e) {
        characterError.value = errorText(e);
      }
    });

  if (view.value === "signIn") enterSignIn();
  else if (view.value === "character" && options.account) enterCharacter(options.account, false);

  return {
    fromLaunch,
    notice: options.notice ?? null,
    view,
    account,
    challenge,
    done,
    busy,
    isNew: computed(() => account.value === null),
    login,
    password,
    showPassword,
    fieldErrors,
    signInError,
    mode,
    boxes,
    backup,
    codeError,
    roles,
    rolesLoading,
    rolesError,
    missing,
    chosen,
    characterError,
    setLogin: (text: string) => {
      login.value = limitField(text, LIMITS.login);
      if (fieldErrors.value.login) fieldErrors.value = { ...fieldErrors.value, login: undefined };
    },
    setPassword: (text: string) => {
      password.value = limitField(text, LIMITS.password);
      if (fieldErrors.value.password) {
        fieldErrors.value = { ...fieldErrors.value, password: undefined };
      }
    },
    setBackup: (text: string) => {
      backup.value = limitField(text, LIMITS.backupCode);
    },
    submitSignIn,
    typeDigits,
    eraseDigit: (at: number) => {
      if (!busy.value) boxes.value = eraseBox(boxes.value, at);
    },
    submitBackup: () => verify(cleanBackupCode(backup.value)),
    switchMode: () => {
      if (busy.value) return;
      batch(() => {
        mode.value = mode.value === "app" ? "backup" : "app";
        codeError.value = null;
      });
    },
    signInAgain: () => {
      if (busy.value || fromLaunch) return;
      batch(() => {
        challenge.value = null;
        codeError.value = null;
      });
      enterSignIn();
    },
    choose: (nick: string, cls: string) => {
      chosen.value = { nick, cls };
    },
    retryRoles: () => void loadRoles(),
    skip: () => {
      if (!busy.value) options.close();
    },
    signOut,
    saveCharacter,
    dispose: () => {
      disposed = true;
      captcha?.close();
      captcha = null;
    },
  };
}
