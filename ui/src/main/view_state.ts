// The bottom bar's rules applied to the page's stores.

import { computed } from "@preact/signals";
import { lang } from "../i18n";
import { catalogue } from "../i18n";
import { progressBar, leftLabel } from "../logic/progress_bar";
import { activeProfile, enabledProfiles, profileLabel } from "../logic/profiles";
import { playButton } from "../logic/play_button";
import { statusLine } from "../logic/status_line";
import { textsFor } from "../logic/texts";
import { accounts, selection } from "../stores/accounts";
import { boot, bootError, config, gameFound } from "../stores/boot";
import { launching, running } from "../stores/clients";
import { busy, plan, progress } from "../stores/update";

export const texts = computed(() => textsFor(catalogue, lang.value));

export const status = computed(() =>
  statusLine(
    {
      bootError: bootError.value,
      progress: progress.value,
      gameFound: gameFound.value,
      plan: plan.value,
      clientsRunning: running.value.length,
      checking: busy.value,
    },
    texts.value,
  ),
);

export const bar = computed(() =>
  progressBar({ progress: progress.value, plan: plan.value, gameFound: gameFound.value }),
);

export const profiles = computed(() => enabledProfiles(config.value?.game.profiles ?? []));

export const profile = computed(() =>
  activeProfile(config.value?.game.profiles ?? [], config.value?.ui.client ?? ""),
);

export const left = computed(() => {
  const p = profile.value;
  return leftLabel(
    {
      progress: progress.value,
      plan: plan.value,
      gameFound: gameFound.value,
      localVersion: boot.value?.localVersion ?? null,
      profileShort: p ? profileLabel(p, texts.value).main : "",
    },
    texts.value,
  );
});

export const play = computed(() =>
  playButton(
    {
      busy: busy.value,
      launching: launching.value,
      gameFound: gameFound.value,
      plan: plan.value,
      accounts: accounts.value,
      selection: selection.value,
      running: running.value,
    },
    texts.value,
  ),
);
