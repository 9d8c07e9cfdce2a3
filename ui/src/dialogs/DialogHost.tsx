import { dialogs } from "../stores/dialogs";
import { DeleteConfirm } from "./DeleteConfirm";
import { StopOneConfirm } from "./StopOneConfirm";
import { StopPickList } from "./StopPickList";
import { VerifyConfirm } from "./VerifyConfirm";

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
          default:
            return null;
        }
      })}
    </>
  );
}
