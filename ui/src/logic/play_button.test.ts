import { describe, expect, it } from "vitest";
import { account, client, en, pending, plan } from "./fixtures";
import { freeToLaunch, playButton, type PlayInput } from "./play_button";

const two = [account("a"), account("b")];
const base: PlayInput = {
  busy: false,
  launching: false,
  gameFound: true,
  plan: plan(),
  accounts: two,
  selection: ["a"],
  running: [],
};

describe("play button", () => {
  it.each<{
    name: string;
    given: Partial<PlayInput>;
    label: string;
    action: string;
    disabled: boolean;
    hint: string | null;
  }>([
    {
      name: "ready to play",
      given: {},
      label: "Play",
      action: "play",
      disabled: false,
      hint: null,
    },
    {
      name: "two selected show their count",
      given: { selection: ["a", "b"] },
      label: "Play · 2",
      action: "play",
      disabled: false,
      hint: null,
    },
    {
      name: "launching",
      given: { launching: true },
      label: "Starting…",
      action: "play",
      disabled: true,
      hint: null,
    },
    {
      name: "a pending release offers the update",
      given: { plan: pending() },
      label: "Update",
      action: "update",
      disabled: false,
      hint: "Download the update: 12 files, 3.0 MB",
    },
    {
      name: "updating",
      given: { plan: pending(), busy: true },
      label: "Updating…",
      action: "update",
      disabled: true,
      hint: "Download the update: 12 files, 3.0 MB",
    },
    {
      name: "no game installs",
      given: { gameFound: false, plan: null },
      label: "Install",
      action: "install",
      disabled: false,
      hint: "Install the game on this computer",
    },
    {
      name: "no game installs even with a plan found",
      given: { gameFound: false, plan: pending() },
      label: "Install",
      action: "install",
      disabled: false,
      hint: "Install the game on this computer",
    },
    {
      name: "installing",
      given: { gameFound: false, busy: true },
      label: "Installing…",
      action: "install",
      disabled: true,
      hint: "Install the game on this computer",
    },
    {
      name: "no accounts opens the editor",
      given: { accounts: [], selection: [] },
      label: "Play",
      action: "addAccount",
      disabled: false,
      hint: "Add an account first",
    },
    {
      name: "nothing selected",
      given: { selection: [] },
      label: "Play",
      action: "play",
      disabled: true,
      hint: "Pick an account",
    },
    {
      name: "every selected account already plays",
      given: { selection: ["a", "b"], running: [client(1, "a"), client(2, "b")] },
      label: "Play · 2",
      action: "play",
      disabled: true,
      hint: "The selected accounts are already in the game",
    },
    {
      name: "one of two selected still free",
      given: { selection: ["a", "b"], running: [client(1, "a")] },
      label: "Play · 2",
      action: "play",
      disabled: false,
      hint: null,
    },
    {
      name: "a client of another account does not block",
      given: { running: [client(1, "")] },
      label: "Play",
      action: "play",
      disabled: false,
      hint: null,
    },
    {
      name: "busy checking an installed game",
      given: { busy: true },
      label: "Play",
      action: "play",
      disabled: true,
      hint: null,
    },
  ])("$name", ({ given, label, action, disabled, hint }) => {
    expect(playButton({ ...base, ...given }, en)).toEqual({ label, action, disabled, hint });
  });

  it("starts only the selected accounts without a client", () => {
    expect(freeToLaunch(["a", "b", "c"], [client(5, "b")])).toEqual(["a", "c"]);
  });
});
