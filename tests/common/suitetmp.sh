#!/bin/sh
# The suite's temporary folder and the check that a test run leaves nothing
# in /tmp (CTest fixture suite.tmp, tests/CMakeLists.txt).
#
#   suitetmp.sh start NOTE    makes the suite's folder, writes its path to
#                             NOTE and notes what /tmp holds
#   suitetmp.sh check NOTE    fails naming every test home left in the
#                             suite's folder and every item the run added to
#                             /tmp, then removes the suite's folder
#
# Every test runs in a home of its own made in the suite's folder, with its
# TMPDIR inside it (tests/common/inprivatehome.sh), so a test that leaves
# something in /tmp names it there by hand. Other programs of the machine
# write to /tmp as well, so only names this project's programs and tests
# make are counted: the program's private folders (paneflux-*), files and
# folders of the tests (pf*, tst_*, Qt's default qt_temp.*) and a runtime
# folder Qt makes when it finds none (runtime-*). Other suites' folders
# (pfsuite-*) and the homes of a wrapper running outside any suite
# (pfhome-XXXXXX, removed by that wrapper) are theirs.
set -u
export LC_ALL=C
mode=$1 note=$2
tmp=/tmp

snapshot() {
  # inode, owner, mode and name of each item: an item replaced or given to
  # another owner under an old name counts as new.
  find "$tmp" -mindepth 1 -maxdepth 1 -printf '%i %U %m %f\n' 2>/dev/null | sort
}

ours() {
  grep -E ' (paneflux|Paneflux|pf|tst_|qt_temp|runtime-)[^/]*$' |
    grep -Ev ' (pfsuite-[A-Za-z0-9]{6}|pfhome-[A-Za-z0-9]{6}|pftest-[A-Za-z0-9]{6})$'
}

case $mode in
start)
  root=$(mktemp -d "$tmp/pfsuite-XXXXXX") || exit 1
  # Passed through by the tests that check rights as "nobody".
  chmod 0711 "$root" || exit 1
  snapshot > "$note.before" || exit 1
  printf '%s\n' "$root" > "$note" || exit 1
  ;;
check)
  status=0
  if [ -r "$note" ]; then
    root=$(cat "$note")
    if [ -d "$root" ] && [ ! -L "$root" ] && [ -O "$root" ]; then
      left=$(find "$root" -mindepth 1 -maxdepth 1 -printf '%f\n')
      if [ -n "$left" ]; then
        echo "Test homes left in the suite's folder $root:" >&2
        printf '%s\n' "$left" | sed 's/^/  /' >&2
        status=1
      fi
      find "$root" -xdev -type d ! -perm -u=rwx -exec chmod u+rwx {} + 2>/dev/null
      rm -rf --one-file-system -- "$root"
    fi
    rm -f -- "$note"
  fi
  if [ -r "$note.before" ]; then
    added=$(snapshot | ours | comm -13 "$note.before" -)
    if [ -n "$added" ]; then
      echo "Items the test run left in $tmp (inode, owner, mode, name):" >&2
      printf '%s\n' "$added" | sed 's/^/  /' >&2
      status=1
    fi
    rm -f -- "$note.before"
  fi
  exit $status
  ;;
*)
  echo "usage: suitetmp.sh start|check NOTE" >&2
  exit 2
  ;;
esac
