#!/usr/bin/env bash
# Without a display the program must say that it failed to run and exit with 101,
# not abort.
set -u
binary="$1"
err="$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$binary" 2>&1 >/dev/null)"
status=$?
if [ "$status" -ne 101 ]; then
  echo "expected exit status 101, got $status" >&2
  exit 1
fi
if ! grep -q "K-Vale failed to run:" <<<"$err"; then
  echo "missing the fatal message; standard error was:" >&2
  echo "$err" >&2
  exit 1
fi
echo "failed start reported with status 101"
