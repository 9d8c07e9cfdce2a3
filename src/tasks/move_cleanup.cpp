#include "tasks/move_cleanup.hpp"

#include "base/files.hpp"
#include "platform/platform.hpp"

namespace tl::tasks {

std::string_view cleanup_script_text() {
  return R"(#!/bin/sh
# Finishes a move of the game folder once the launcher that ran from the old folder has ended:
# removes the old folder, starts the launcher from its new place and deletes this script.
# Parameters come only from the environment: TL_OLD, TL_NEW, TL_NEW_DIR, TL_LOG, TL_ROUNDS.
rounds=${TL_ROUNDS:-40}
case $rounds in
  ''|*[!0-9]*) rounds=40 ;;
esac
i=0
while [ "$i" -lt "$rounds" ]; do
  sleep 1
  rm -rf -- "$TL_OLD" > /dev/null 2>&1
  if [ ! -e "$TL_OLD" ] && [ ! -L "$TL_OLD" ]; then
    break
  fi
  i=$((i + 1))
done
if [ -e "$TL_OLD" ] || [ -L "$TL_OLD" ]; then
  echo "$(date -u '+%Y-%m-%d %H:%M:%S') UTC cleanup.sh: old folder stayed: $TL_OLD" >> "$TL_LOG"
fi
(cd "$TL_NEW_DIR" && exec "$TL_NEW") < /dev/null > /dev/null 2>&1 &
rm -f -- "$0"
)";
}

Status start_cleanup(const fs::path& old_dir, const fs::path& new_exe, const fs::path& log) {
  fs::path folder = new_exe.parent_path();
  fs::path script = folder / kCleanupScriptName;
  if (auto written = write_file_atomic(script, cleanup_script_text()); !written) return written;
  platform::DetachedCommand command;
  command.program = "/bin/sh";
  command.args = {script.string()};
  command.cwd = folder;
  command.env = {{"TL_OLD", old_dir.string()},
                 {"TL_NEW", new_exe.string()},
                 {"TL_NEW_DIR", folder.string()},
                 {"TL_LOG", log.string()}};
  if (auto ec = platform::start_detached(command)) return plain_error(error_text(ec));
  return ok_status();
}

}  // namespace tl::tasks
