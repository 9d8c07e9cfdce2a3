/*
 * Runs the checks and file changes that come before the first client of a batch, stopping at the
 * first error. Each step builds on the one before: the profile names the executable, its folder
 * receives the renderer files, and the integrity check then sees that folder as the client will.
 * The result carries everything the batch needs, including the held executable.
 */
#include "game/launch_prepare.hpp"

#include "game/integrity.hpp"
#include "game/launch_exe.hpp"
#include "game/renderer.hpp"

namespace tl::game {

LaunchSettings launch_settings(const Config& config) {
  LaunchSettings s;
  s.profiles = config.game.profiles;
  s.ui_client = config.ui.client;
  s.renderer = config.ui.renderer;
  s.login_args = config.game.login_args;
  s.extra_args = config.game.extra_args;
  s.multi_delay_ms = config.game.multi_delay_ms;
  s.max_clients = config.game.max_clients;
  return s;
}

Result<PreparedLaunch> prepare_launch(const LaunchRequest& request, const LaunchSettings& settings,
                                      const fs::path& game_dir, const update::Manifest& manifest) {
  const Profile* profile = choose_profile(settings.profiles, request.profile, settings.ui_client);
  if (profile == nullptr) return key_error("err.noProfile");
  PreparedLaunch out;
  out.profile = *profile;

  auto exe = resolve_client_exe(game_dir, profile->exe);
  if (!exe) return exe.take_error();
  out.exe = std::move(*exe);
  // Must precede the integrity check, which is given the exact spelling that the file may not have
  // until now.
  repair_letter_case(out.exe);
  out.working_dir = out.exe.has_parent_path() ? out.exe.parent_path() : game_dir;

  auto dxvk = prepare_renderer(out.working_dir, settings.renderer, profile->id);
  if (!dxvk) return dxvk.take_error();
  out.dxvk = *dxvk;

  auto held = check_client_integrity(game_dir, out.exe, manifest);
  if (!held) return held.take_error();
  out.held = std::move(*held);
  out.exe_rel = game_relative(game_dir, out.exe).value_or(out.exe.string());

  out.ids = request.accounts.empty() ? std::vector<std::string>{""} : request.accounts;
  // With `max_clients` 0 and two accounts the limit is 1, and the launch fails with
  // "err.tooManyClients|1". A launch without an account counts as one client, through its single
  // empty id.
  std::uint32_t limit = settings.max_clients == 0 ? 1 : settings.max_clients;
  if (out.ids.size() > limit) return key_error("err.tooManyClients", std::to_string(limit));
  return out;
}

}  // namespace tl::game
