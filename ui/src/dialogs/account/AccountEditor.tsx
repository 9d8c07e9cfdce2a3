import { useEffect, useState } from "preact/hooks";
import type { Account, Challenge } from "../../bridge/types";
import { Captcha, captchaOrigin, pageCaptchaHost } from "../../logic/captcha";
import { play } from "../../flows/clients";
import { config } from "../../stores/boot";
import { closeDialog, type Notice } from "../../stores/dialogs";
import { DialogFrame } from "../DialogFrame";
import { CharacterView, characterHeading } from "./CharacterView";
import { CodeView, codeHeading } from "./CodeView";
import { createEditor } from "./editor";
import { SignInView, signInHeading } from "./SignInView";
import "./account.css";

interface Props {
  id: number;
  account: Account | null;
  notice?: Notice;
  challenge?: Challenge;
}

export function AccountEditor({ id, account, notice, challenge }: Props) {
  const [editor] = useState(() =>
    createEditor({
      account,
      ...(challenge ? { challenge } : {}),
      ...(notice ? { notice } : {}),
      captcha: () => {
        const origin = captchaOrigin(config.value?.server.authUrl ?? "");
        return origin ? new Captcha(origin, pageCaptchaHost(document, window)) : null;
      },
      close: () => closeDialog(id),
      playAgain: () => void play(),
    }),
  );
  useEffect(() => () => editor.dispose(), [editor]);

  const view = editor.view.value;
  const heading =
    view === "signIn"
      ? signInHeading(editor)
      : view === "code"
        ? codeHeading(editor)
        : characterHeading(editor);
  return (
    <DialogFrame
      id={id}
      testId="account-editor"
      class="editor-dialog"
      kicker={heading.kicker}
      title={heading.title}
      actions={heading.actions}
    >
      <div data-view={view} data-testid={`editor-${view}`}>
        {view === "signIn" && <SignInView editor={editor} />}
        {view === "code" && <CodeView editor={editor} />}
        {view === "character" && <CharacterView editor={editor} />}
      </div>
    </DialogFrame>
  );
}
