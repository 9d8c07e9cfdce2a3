/*
 * Keeps a mutex-guarded map from ticket to entry; secrets are stripped on the way in and lookups
 * hand out copies, so no caller holds a reference into the map.
 */
#include "net/pending_signins.hpp"

namespace tl::net {

void PendingSignIns::add(const std::string& ticket, std::optional<AccountInput> sign_in) {
  // Done before locking: the argument is this call's own copy.
  if (sign_in) {
    sign_in->password.reset();
    sign_in->captcha.reset();
  }
  std::lock_guard lock(mutex_);
  entries_[ticket] = PendingEntry{std::move(sign_in)};
}

std::optional<PendingEntry> PendingSignIns::find(const std::string& ticket) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void PendingSignIns::remove(const std::string& ticket) {
  std::lock_guard lock(mutex_);
  // An unknown ticket is harmless: erasing by key then removes nothing.
  entries_.erase(ticket);
}

std::size_t PendingSignIns::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void register_challenge(PendingSignIns& pending, const std::string& ticket,
                        std::optional<AccountInput> sign_in) {
  pending.add(ticket, std::move(sign_in));
}

}  // namespace tl::net
