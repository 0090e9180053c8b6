# Sourced: xvfb_start starts an X server (Xvfb) of its own and waits until it takes connections.
# Xvfb picks the display number itself (-displayfd) and writes it once it is ready, so servers
# started side by side (ctest runs several scripts at once) never race for one number.
# After it: DISPLAY is exported and xvfb_pid is the server's; the caller kills it.
xvfb_start() {  # folder for the server's files, then Xvfb's other arguments (the screen)
  local dir="$1" deadline=$((SECONDS + 60))
  shift
  : >"$dir/xvfb.display"
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  until grep -qx '[0-9][0-9]*' "$dir/xvfb.display"; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
      echo "Xvfb did not start:" >&2
      cat "$dir/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(cat "$dir/xvfb.display")"
}
