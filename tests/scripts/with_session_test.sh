#!/usr/bin/env bash
# scripts/with-session: the private session it promises, the command's exit status passed on, and no
# scratch folder left behind, whichever way the run ends.
set -uo pipefail
session=${1:?usage: with_session_test.sh path/to/with-session}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
passes=0 failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passes=$((passes + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
# Each command notes its scratch folder (its HOME's parent) here, so the checks find it wherever it was made.
where=$tmp/where
gone() { [ -s "$where" ] && [ ! -e "$(cat "$where")" ] && rm -f "$where"; }
note='echo "${HOME%/home}" >"$WHERE"'
export WHERE=$where

# Inside: a throwaway HOME and runtime folder of the scratch, a bus of its own with the Secret Service on it.
outer_bus=${DBUS_SESSION_BUS_ADDRESS:-none}
out=$(TMPDIR=$tmp TAVRICK_DB=/elsewhere.db "$session" bash -c "$note"'
  echo "home=$HOME"
  echo "runtime=$XDG_RUNTIME_DIR $(stat -c %a "$XDG_RUNTIME_DIR")"
  echo "bus=$DBUS_SESSION_BUS_ADDRESS"
  echo "qpa=$QT_QPA_PLATFORM"
  echo "db=${TAVRICK_DB:-unset}"
  dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.DBus.Peer.Ping >/dev/null && echo secrets=up
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "{print \"keyring=\" \$2}"' </dev/null)
rc=$?
check "a command that succeeds exits 0" test "$rc" -eq 0
check "HOME is in the scratch folder" grep -q "^home=$tmp/tavrick-session-.*/home$" <<<"$out"
check "the runtime folder is private" grep -q "^runtime=$tmp/tavrick-session-.*/runtime 700$" <<<"$out"
check "a private session bus" bash -c '! grep -qx "bus=$1" <<<"$2" && grep -q "^bus=unix:" <<<"$2"' _ "$outer_bus" "$out"
check "Qt offscreen" grep -qx "qpa=offscreen" <<<"$out"
check "the journal variables are cleared" grep -qx "db=unset" <<<"$out"
check "the Secret Service answers" grep -qx "secrets=up" <<<"$out"
check "no scratch folder after success" gone
keyring=$(sed -n 's/^keyring=//p' <<<"$out")
check "the keyring daemon ($keyring) is stopped" bash -c '
  [ -n "$1" ] || exit 1
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || exit 0; sleep 0.1; done
  exit 1' _ "$keyring"

for want in 1 7 42; do
  TMPDIR=$tmp "$session" bash -c "$note; exit $want" </dev/null
  rc=$?
  check "exit status $want is passed on" test "$rc" -eq "$want"
  check "no scratch folder after status $want" gone
done

# The command killed by a signal; the script itself stopped by one while the command runs.
TMPDIR=$tmp "$session" bash -c "$note; "'kill -TERM $$' </dev/null
rc=$?
check "a command killed by TERM fails the run ($rc)" test "$rc" -ne 0
check "no scratch folder after the command was killed" gone
TMPDIR=$tmp "$session" bash -c "$note; sleep 2" </dev/null &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
rc=$?
check "the script stopped by TERM exits 143 ($rc)" test "$rc" -eq 143
check "no scratch folder after the script was stopped" gone

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
