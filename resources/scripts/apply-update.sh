#!/bin/sh
# Replaces the launcher by its checked new build once the running launcher has ended, and starts
# it. Parameters come only from the environment: TL_STAGED (the checked new build), TL_TARGET
# (the launcher's file), TL_TARGET_DIR (its folder), TL_OLD (the running file when its name is
# not TL_TARGET's, else empty).
# Up to 40 rounds of about a second, each waiting first (so the launcher that started the script
# has ended) and then trying the copy, which goes through a sibling file and a rename so the
# target is never seen half-written. The old file is deleted only once the new one is in place:
# when every copy failed the old launcher is all the player has left, and it is the one started
# again. The TL_ variables are cleared before the start so the new launcher does not inherit them.
start="$TL_TARGET"; i=0; copied=
while [ "$i" -lt 40 ] && [ -z "$copied" ]; do
  sleep 1
  if cp "$TL_STAGED" "$TL_TARGET.swap" && chmod 755 "$TL_TARGET.swap" && mv -f "$TL_TARGET.swap" "$TL_TARGET"; then copied=1; else rm -f "$TL_TARGET.swap"; fi
  i=$((i + 1))
done
if [ -n "$TL_OLD" ]; then if [ -n "$copied" ]; then rm -f "$TL_OLD"; else start="$TL_OLD"; fi; fi
dir="$TL_TARGET_DIR"; staged="$TL_STAGED"; unset TL_STAGED TL_TARGET TL_TARGET_DIR TL_OLD
(cd "$dir" && exec "$start" </dev/null >/dev/null 2>&1) &
rm -f "$staged"
rm -f "$0"
