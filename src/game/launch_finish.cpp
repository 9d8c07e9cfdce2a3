/*
 * Merges a finished batch into the live account store by comparing three states: the snapshot
 * before, the snapshot after and the store as it is now.
 */
#include "game/launch_finish.hpp"

namespace tl::game {

void apply_launch_changes(net::AccountStore& store, const net::AccountStore& before,
                          const net::AccountStore& after) {
  for (const net::Account& changed : after.accounts) {
    const net::Account* old = net::find_account(before, changed.id);
    net::Account* now = net::find_account(store, changed.id);
    // An account removed from the store during the batch is skipped, not added again.
    if (old == nullptr || now == nullptr) continue;
    if (changed.last_used != old->last_used) now->last_used = changed.last_used;
    if (!old->device.empty() && changed.device.empty() && now->device == old->device) {
      now->device.clear();
    }
  }
}

Status finish_launch(const LaunchOutcome& outcome, const net::AccountStore& before,
                     LaunchSinks sinks) {
  Status saved = sinks.accounts.with([&](net::AccountStore& store) {
    apply_launch_changes(store, before, outcome.accounts);
    return net::save_accounts(store, sinks.accounts_file);
  });
  // Runs whether or not the save worked, so a full disk can't cost the user the challenge.
  if (outcome.challenge) {
    net::register_challenge(sinks.pending, outcome.challenge->challenge.ticket, std::nullopt);
  }
  return saved;
}

}  // namespace tl::game
