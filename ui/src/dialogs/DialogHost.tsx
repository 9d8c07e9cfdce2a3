import { dialogs } from "../stores/dialogs";
import { AccountEditor } from "./account/AccountEditor";
import { DeleteConfirm } from "./DeleteConfirm";
import { InstallDialog } from "./folder/InstallDialog";
import { InstallReport } from "./folder/InstallReport";
import { MoveDialog } from "./folder/MoveDialog";
import { ResetConfirm } from "./settings/ResetConfirm";
import { SettingsDialog } from "./settings/SettingsDialog";
import { StopOneConfirm } from "./StopOneConfirm";
import { StopPickList } from "./StopPickList";
import { VerifyConfirm } from "./VerifyConfirm";
import { WhatsNewCard } from "./WhatsNewCard";

export function DialogHost() {
  return (
    <>
      {dialogs.value.map(({ id, spec }) => {
        switch (spec.kind) {
          case "verify":
            return <VerifyConfirm key={id} id={id} />;
          case "deleteAccount":
            return <DeleteConfirm key={id} id={id} account={spec.account} />;
          case "stopOne":
            return <StopOneConfirm key={id} id={id} client={spec.client} />;
          case "stopPick":
            return <StopPickList key={id} id={id} clients={spec.clients} ticked={spec.ticked} />;
          case "accountEditor":
            return (
              <AccountEditor
                key={id}
                id={id}
                account={spec.account}
                {...(spec.notice ? { notice: spec.notice } : {})}
                {...(spec.challenge ? { challenge: spec.challenge } : {})}
              />
            );
          case "settings":
            return <SettingsDialog key={id} id={id} />;
          case "resetConfirm":
            return <ResetConfirm key={id} id={id} onConfirm={spec.onConfirm} />;
          case "install":
            return <InstallDialog key={id} id={id} />;
          case "installReport":
            return <InstallReport key={id} id={id} report={spec.report} />;
          case "move":
            return <MoveDialog key={id} id={id} />;
          case "whatsNew":
            return <WhatsNewCard key={id} id={id} version={spec.version} notes={spec.notes} />;
        }
      })}
    </>
  );
}
