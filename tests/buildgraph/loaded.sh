#!/bin/sh
# Fails naming every module or program of the tree that building the
# program's target would not build.
#
#   loaded.sh NINJA BUILD_DIR LIST PROGRAM
#
# LIST holds "target file" lines (tests/buildgraph/CMakeLists.txt).
set -u
ninja=$1 build=$2 list=$3 program=$4
[ -s "$list" ] || { echo "no module or program listed in $list" >&2; exit 1; }
inputs=$("$ninja" -C "$build" -t inputs Paneflux) || { echo "ninja -t inputs Paneflux failed" >&2; exit 1; }
# ninja names files relative to the build folder.
relative() {
  case $1 in
    "$build"/*) printf '%s\n' "${1#"$build"/}" ;;
    *) printf '%s\n' "$1" ;;
  esac
}
missing=0
checked=0
while read -r target file; do
  [ -n "$target" ] || continue
  [ "$file" = "$program" ] && continue
  checked=$((checked + 1))
  rel=$(relative "$file")
  if ! printf '%s\n' "$inputs" | grep -Fqx -e "$rel" -e "$file"; then
    echo "not built with the program: $target ($rel)" >&2
    missing=$((missing + 1))
  fi
done < "$list"
echo "$checked modules and programs checked, $missing missing"
[ "$missing" -eq 0 ]
