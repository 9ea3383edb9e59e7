#!/usr/bin/env bash
# Installs what the program needs, builds it, starts the dealing simulator corvane-sim in the
# background on its default ports and starts the client against it.
# Run as root on a fresh Debian machine (packages are installed with apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2 --target corvane corvane-lng corvane-sim

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
ports=(4791 4792 4793 4794 4795)
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for p in "${ports[@]}"; do
  if listening "$p"; then
    echo "Port $p on 127.0.0.1 is already taken (another corvane-sim?); stop it first." >&2
    exit 1
  fi
done

# The simulator reads operator commands from a pipe that this script feeds from the terminal.
workdir="$(mktemp -d)"
fifo="$workdir/commands"
mkfifo "$fifo"
sim=""
xvfb=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$sim" ] && kill -0 "$sim" 2>/dev/null; then
    echo "Stopping corvane-sim."
    kill -TERM "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

build/bin/corvane-sim "$@" <"$fifo" &
sim=$!
exec 3>"$fifo"
for _ in $(seq 1 100); do
  listening 4791 && listening 4792 && listening 4793 && break
  kill -0 "$sim" 2>/dev/null || { echo "corvane-sim did not start." >&2; exit 1; }
  sleep 0.2
done
listening 4791 || { echo "corvane-sim does not listen on 4791." >&2; exit 1; }
echo
echo "corvane-sim is up on 127.0.0.1: trading 4791, quotes 4792, chart data 4793,"
echo "news http://127.0.0.1:4794/EN/news/content/xml/rss.xml, operator commands on 4795"
echo "(send the token in build/bin/corvane-sim.db.control-token as the first line)."
echo "Its database is build/bin/corvane-sim.db (delete it to start again from data/sim/sim-seed.ini)."
echo "Demo accounts: practice 80001001 (password 80001001), live 60001001 (password live1234)."
echo

if [ -z "${DISPLAY:-}" ]; then
  echo "No display: starting a virtual one (Xvfb :99)."
  Xvfb :99 -screen 0 1280x800x24 >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:99
  sleep 1
fi

echo "Starting build/bin/corvane -CVNUM: log in with a demo account above."
if [ -n "$xvfb" ]; then
  echo "The client runs on the virtual display $DISPLAY; a screenshot of it is written to"
  echo "build/corvane-screen.png after a few seconds."
  ( sleep 5; import -display "$DISPLAY" -window root build/corvane-screen.png 2>/dev/null ) &
fi
# The client runs in the background so that this terminal stays the simulator's console:
# operator commands typed here reach it while the client runs, and after the client ended.
build/bin/corvane -CVNUM </dev/null &
client=$!
(
  while kill -0 "$client" 2>/dev/null; do sleep 1; done
  echo
  echo "corvane has ended; the simulator keeps running for other clients."
  echo "Type quit or press Ctrl-D to stop it."
) &

if [ -t 0 ]; then
  echo "Type operator commands here while you trade (help lists them, e.g. mail TEXT,"
  echo "quote EURUSD 1.0900, trading off); quit or Ctrl-D stops the simulator."
  while IFS= read -r line; do
    [ "$line" = "quit" ] && break
    printf '%s\n' "$line" >&3
  done
  kill "$client" 2>/dev/null || true
else
  wait "$client" 2>/dev/null || true
  echo "Press Ctrl-C to stop the simulator."
  wait "$sim"
fi
