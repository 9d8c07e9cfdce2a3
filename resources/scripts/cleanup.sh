#!/bin/sh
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
