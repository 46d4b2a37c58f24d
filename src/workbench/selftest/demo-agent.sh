# The scripted demo agent: plays a coding agent in one session worktree of the demo repository.
# It checks that it runs in the worktree it was given, writes its greeting into hello.go and a
# file of its own, rings the terminal bell and asks for the user's attention with a desktop
# notification. The twin of demo-agent.ps1: same parameters, steps and texts.
#
#   sh demo-agent.sh -Worktree FOLDER -Variant A|B|notify-only [-WaitForSmokeAck]
#
# With -WaitForSmokeAck it ends once the self test has written its acknowledgement file
# (native-smoke-acks/<worktree name> two folders above the worktree), or fails after 15 s.
set -eu

fail() {
  printf '%s\n' "$1" >&2
  exit 1
}

Worktree=
Variant=
WaitForSmokeAck=0
while [ $# -gt 0 ]; do
  case "$1" in
    -Worktree)
      [ $# -ge 2 ] || fail "Missing an argument for parameter 'Worktree'."
      Worktree=$2
      shift 2
      ;;
    -Variant)
      [ $# -ge 2 ] || fail "Missing an argument for parameter 'Variant'."
      Variant=$2
      shift 2
      ;;
    -WaitForSmokeAck)
      WaitForSmokeAck=1
      shift
      ;;
    *) fail "A parameter cannot be found that matches parameter name '$1'." ;;
  esac
done
case "$Variant" in
  A | B | notify-only) ;;
  *) fail "Cannot validate argument on parameter 'Variant'. The argument \"$Variant\" does not belong to the set \"A,B,notify-only\"." ;;
esac

# 1. Only the demo repository: its last commit is the baseline.
subject=$(git -C "$Worktree" log -1 --format=%s 2>/dev/null) || fail "Not a PELKO demo repository"
[ "$subject" = "Demo baseline" ] || fail "Not a PELKO demo repository"

# 2. The terminal must have started in the worktree: the paths are compared as text.
[ "$(pwd)" = "$Worktree" ] || fail "Agent started in the wrong working directory"

printf '%s\n' "PELKO demo agent $Variant is working in $Worktree"
sleep 2

if [ "$Variant" != notify-only ]; then
  printf 'package demo\n\nfunc Greeting() string {\n\treturn "Hello from agent %s"\n}\n' "$Variant" >"$Worktree/hello.go"
  printf 'A new file owned by this demo session.\n' >"$Worktree/agent-$Variant.txt"
fi

# The bell, then the desktop notification (OSC 9).
printf '\a'
printf '\033]9;Demo agent %s needs review\a' "$Variant"
printf '%s\n' "Done. Review this session in PELKO."

if [ "$WaitForSmokeAck" = 1 ] && [ "$Variant" != notify-only ]; then
  # The acknowledgement path: the worktree's grandparent, native-smoke-acks, the worktree's name.
  tree=$Worktree
  while [ "${tree%/}" != "$tree" ] && [ "$tree" != / ]; do tree=${tree%/}; done
  ack="$(dirname -- "$(dirname -- "$tree")")/native-smoke-acks/$(basename -- "$tree")"
  deadline=$(($(date -u +%s) + 15))
  # Only a regular file is the signal; a folder there is not.
  while [ ! -f "$ack" ]; do
    [ "$(date -u +%s)" -lt "$deadline" ] || fail "Native smoke diff acknowledgement timed out"
    sleep 0.02
  done
  exit 0
fi
sleep 3
exit 0
