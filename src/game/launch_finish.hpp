#pragma once
// What a successful launch leaves behind: the accounts it changed saved and its challenge waiting
// for a code. (Its clients entered the running-clients registry as they started.)

#include <filesystem>

#include "base/guarded.hpp"
#include "base/result.hpp"
#include "game/launch.hpp"
#include "net/account_store.hpp"
#include "net/pending_signins.hpp"

namespace tl::game {

// Carries the batch's changes over to `store`: the `lastUsed` of every account whose value the
// batch changed, and the secrets it cleared (only while the stored secret is still the one the
// batch saw: a sign-in completed meanwhile keeps its new session). `before` is the snapshot the
// batch started from, `after` the one it ended with. Everything else in `store` stays as it is
// now, so accounts added, edited or signed in during the batch are kept.
void apply_launch_changes(net::AccountStore& store, const net::AccountStore& before,
                          const net::AccountStore& after);

struct LaunchSinks {
  Guarded<net::AccountStore>& accounts;
  std::filesystem::path accounts_file;
  net::PendingSignIns& pending;
};

// After a successful batch: apply_launch_changes and save under the store's lock (a save failure
// is returned after the challenge is registered); the challenge registered with no pending
// sign-in (a later code only confirms the device with the server and stores nothing).
Status finish_launch(const LaunchOutcome& outcome, const net::AccountStore& before,
                     LaunchSinks sinks);

}  // namespace tl::game
