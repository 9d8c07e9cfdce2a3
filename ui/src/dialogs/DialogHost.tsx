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
      {dialogs.value.map(({ id, request }) => {
        switch (request.kind) {
          case "verify":
            return <VerifyConfirm key={id} id={id} />;
          case "deleteAccount":
            return <DeleteConfirm key={id} id={id} account={request.account} />;
          case "stopOne":
            return <StopOneConfirm key={id} id={id} client={request.client} />;
          case "stopPick":
            return (
              <StopPickList key={id} id={id} clients={request.clients} ticked={request.ticked} />
            );
          case "accountEditor":
            return (
              <AccountEditor
                key={id}
                id={id}
                account={request.account}
                {...(request.notice ? { notice: request.notice } : {})}
                {...(request.challenge ? { challenge: request.challenge } : {})}
              />
            );
          case "settings":
            return <SettingsDialog key={id} id={id} />;
          case "resetConfirm":
            return <ResetConfirm key={id} id={id} onConfirm={request.onConfirm} />;
          case "install":
            return <InstallDialog key={id} id={id} />;
          case "installReport":
            return <InstallReport key={id} id={id} report={request.report} />;
          case "move":
            return <MoveDialog key={id} id={id} />;
          case "whatsNew":
            return (
              <WhatsNewCard key={id} id={id} version={request.version} notes={request.notes} />
            );
        }
      })}
    </>
  );
}
