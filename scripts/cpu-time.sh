#!/usr/bin/env bash
# A compiler and linker launcher that runs the command and appends one line to $PELKO_COST_LOG:
# the command's user and system CPU seconds, its peak resident memory in KiB and the file it wrote
# (its -o argument). Used by scripts/build-cost.sh; CPU seconds stay honest on a busy machine,
# where wall times do not.
out=""
prev=""
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
times=$(mktemp)
/usr/bin/time -f "%U %S %M" -o "$times" "$@"
rc=$?
if [ -n "${PELKO_COST_LOG:-}" ]; then
  # A failed command's line comes after time's own "Command exited with non-zero status".
  read -r user sys rss < <(tail -n 1 "$times") || true
  printf '%s %s %s %s\n' "${user:-0}" "${sys:-0}" "${rss:-0}" "$out" >>"$PELKO_COST_LOG"
fi
rm -f "$times"
exit $rc
