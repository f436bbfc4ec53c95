# Sourced by the scripts of this folder.
# wait_window PID: the id of the process's visible window, once it shows (within 10 s).
wait_window() {
  local w=""
  for _ in $(seq 100); do
    w=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | tail -1 || true)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.1
  done
  return 1
}
