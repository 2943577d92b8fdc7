#!/bin/sh
# Runs one test program in a home of its own: HOME, the XDG folders and a
# 0700 runtime folder (and with it the program's private temporary folder)
# in a new folder that goes when the program ends. What the developer's own
# session keeps there (settings, a running instance's temporary folders, its
# Trash) never changes a test's result, and no test touches it. A program
# that sets its own folders (pftest::setUpPrivateEnvironment, a private
# keyring session) makes them inside this one.
#
#   inprivatehome.sh PROGRAM [ARGUMENTS...]
#
# The program's temporary folder (TMPDIR) is in there too, so whatever it
# makes there and leaves goes with it and nothing reaches the shared /tmp.
# Under CTest the home is made in the suite's own folder, which the
# suite.tmp fixture made and checks to be empty at the end
# (tests/common/suitetmp.sh); PF_SUITE_TMP_NOTE names the file that gives
# its path.
#
# The program's exit status is the script's; a program ended by a signal
# ends the script by the same signal, so CTest reports the crash as one.
set -u
base=${TMPDIR:-/tmp}
if [ -n "${PF_SUITE_TMP_NOTE:-}" ] && [ -r "$PF_SUITE_TMP_NOTE" ]; then
  suite=$(cat "$PF_SUITE_TMP_NOTE")
  # Only a folder of this user's that is not a link.
  if [ -d "$suite" ] && [ ! -L "$suite" ] && [ -O "$suite" ]; then
    base=$suite
  fi
fi
home=$(mktemp -d "$base/pfhome-XXXXXX") || exit 1
# The home can be passed through (not listed) and its tmp is shared the way
# /tmp is: a test that checks file rights as another user ("nobody", see
# tests/common/lockedfolder.h) reaches its own temporary folders there.
if ! mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state" "$home/run" "$home/tmp" ||
   ! chmod 0711 "$home" || ! chmod 0700 "$home/run" "$home/.config" "$home/.local" "$home/.cache" ||
   ! chmod 1777 "$home/tmp"; then
  rm -rf --one-file-system -- "$home"
  exit 1
fi
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
  TMPDIR="$home/tmp" PF_TEST_HOME="$home"
"$@"
status=$?
# What a test left mounted there is never entered; folders it made
# unwritable are removed all the same.
find "$home" -xdev -type d ! -perm -u=rwx -exec chmod u+rwx {} + 2>/dev/null
rm -rf --one-file-system -- "$home" 2>/dev/null
case $status in
  13[2-9]|14[0-3])
    # SIGILL .. SIGTERM (abort, bus error, segmentation fault, kill …).
    kill -s "$(kill -l $((status - 128)))" $$ ;;
esac
exit $status
