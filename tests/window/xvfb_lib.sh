# Sourced by the tests and benchmarks that need a real X server.
# start_xvfb WIDTHxHEIGHT LOG: a private Xvfb on a display it picks itself
# (-displayfd), so that tests run side by side never race for one; exports
# DISPLAY, sets xvfb_pid and waits until the server answers.
start_xvfb() {
  local size=$1 log=$2 fifo number=""
  fifo=$(mktemp -u)
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >"$log" 2>&1 &
  xvfb_pid=$!
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
  for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
