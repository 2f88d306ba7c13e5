# Sourced by the build and test commands.

# Build jobs: one per core, but no more than the free memory holds at about
# 1.5 GB a compiler (the sanitizer builds of the larger test files need that).
build_jobs() {
  jobs_within_memory 1500000
}

# One job per core, but no more than the free memory holds at $1 kB a job.
jobs_within_memory() {
  local cores avail_kb by_memory
  cores="$(nproc)"
  avail_kb="$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)"
  by_memory=$(( ${avail_kb:-0} / $1 ))
  [ "$by_memory" -ge 1 ] || by_memory=1
  [ "$by_memory" -lt "$cores" ] && echo "$by_memory" || echo "$cores"
}

# The native display's tests need an X server: when there is no display,
# start a virtual one and export DISPLAY. Xvfb chooses a free display number
# itself and writes it only once it accepts connections, so no test meets a
# server that is still starting; and it never resets when its last client
# leaves (a reset refuses the test that connects just then). The caller kills
# $virtual_x_pid at its end.
virtual_x_pid=""
start_virtual_x() {
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then return 0; fi
  local number_file number=""
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  virtual_x_pid=$!
  for _ in $(seq 600); do
    number="$(head -n 1 "$number_file")"
    [ -n "$number" ] && break
    kill -0 "$virtual_x_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$number" ]; then
    echo "The virtual X server (Xvfb) did not start." >&2
    return 1
  fi
  export DISPLAY=":$number"
}
