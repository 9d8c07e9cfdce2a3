#pragma once
// Sign-ins and launches waiting for the code of a challenge, by challenge ticket. Kept in memory
// only: a restart forgets them, and the server's "code_expired" ends them otherwise.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "net/account_store.hpp"

namespace tl::net {

struct PendingEntry {
  // The sign-in to finish when the code is accepted: the editor's input with the trimmed login,
  // never a password or a captcha. None for a challenge met by a game launch (the code only
  // confirms the device or address with the server; nothing is stored).
  std::optional<AccountInput> sign_in;
};

// Thread safety: every method may be called from any thread; the lock is held only to copy an
// entry in or out, never across a request.
class PendingSignIns {
 public:
  // Adds the entry of `ticket`, replacing one with the same ticket. The password and captcha of
  // `sign_in` are dropped here whatever the caller left in them.
  void add(const std::string& ticket, std::optional<AccountInput> sign_in);
  // A copy of the entry of `ticket`, left in place; none when there is none.
  std::optional<PendingEntry> find(const std::string& ticket) const;
  void remove(const std::string& ticket);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards entries_
  std::map<std::string, PendingEntry> entries_;
};

// Registers the challenge `ticket` of a sign-in (with its input) or of a game launch (none).
void register_challenge(PendingSignIns& pending, const std::string& ticket,
                        std::optional<AccountInput> sign_in);

}  // namespace tl::net
