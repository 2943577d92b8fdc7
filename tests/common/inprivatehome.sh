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
# The program's exit status is the script's; a program ended by a signal
# ends the script by the same signal, so CTest reports the crash as one.
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/pftest-XXXXXX") || exit 1
if ! mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state" "$home/run" ||
   ! chmod 0700 "$home" "$home/run"; then
  rm -rf --one-file-system -- "$home"
  exit 1
fi
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
  PF_TEST_HOME="$home"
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
