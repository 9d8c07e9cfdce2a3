/*
 * Keeps the started clients in a map by process id behind a guarded state, and checks whether a
 * recorded process is still the one running. Each addition takes a number from a rising counter,
 * which mark reads and prune compares against. Lookups return copies, so find_same_process queries
 * the system after its access to the state has ended.
 */
#include "game/client_registry.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "platform/processes.hpp"
#include "platform/system.hpp"

namespace tl::game {

std::string normalise_client_path(std::string_view path) {
  std::string text = platform::comparable_path(platform::strip_long_prefix(path));
  while (!text.empty() && text.back() == fs::path::preferred_separator) text.pop_back();
  return text;
}

void ClientRegistry::add(RunningClient client) {
  state_.with([&](State& s) {
    // Read before the assignment below, whose right side moves `client` away before the subscript
    // is evaluated.
    std::uint32_t pid = client.process.pid;
    s.slots[pid] = Slot{std::move(client), s.next++};
  });
}

std::optional<RunningClient> ClientRegistry::get(std::uint32_t pid) const {
  return state_.with([&](const State& s) -> std::optional<RunningClient> {
    auto it = s.slots.find(pid);
    if (it == s.slots.end()) return std::nullopt;
    return it->second.client;
  });
}

std::optional<RunningClient> ClientRegistry::find_same_process(std::uint32_t pid) const {
  auto entry = get(pid);
  if (!entry) return std::nullopt;
  auto start = platform::process_start_time(pid);
  // The id alone proves nothing, since the system may have given it to a later process.
  if (!start || *start != entry->process.start_time) return std::nullopt;
  auto image = platform::process_image(pid);
  if (!image || image->deleted) return std::nullopt;
  // The system shows the image with symbolic links resolved; the recorded path may hold some.
  fs::path started = resolved_form(entry->exe);
  if (normalise_client_path(image->path) != normalise_client_path(path_text(started))) {
    return std::nullopt;
  }
  return entry;
}

std::uint64_t ClientRegistry::mark() const {
  return state_.with([](const State& s) { return s.next; });
}

void ClientRegistry::prune(const std::vector<ProcessIdentity>& alive, std::uint64_t mark) {
  state_.with([&](State& s) {
    for (auto it = s.slots.begin(); it != s.slots.end();) {
      // With `next` at 5, mark gives 5; a client added afterwards is numbered 5 or higher and
      // stays even when `alive` lacks it.
      bool keep = it->second.added >= mark ||
                  std::find(alive.begin(), alive.end(), it->second.client.process) != alive.end();
      it = keep ? std::next(it) : s.slots.erase(it);
    }
  });
}

std::vector<RunningClient> ClientRegistry::entries() const {
  return state_.with([](const State& s) {
    std::vector<RunningClient> out;
    for (const auto& [pid, slot] : s.slots) out.push_back(slot.client);
    return out;
  });
}

}  // namespace tl::game
