#!/usr/bin/env bash
# install.staged <build folder> <a test plug-in bundle>
# Installs the build into a staging folder (DESTDIR, prefix /usr), validates
# the desktop entry and the AppStream metadata, then starts the staged
# program offscreen with a fresh home: it must load every delivered plug-in
# from its installed folder, and the user's plug-in from
# $XDG_DATA_HOME/paneflux/Plug-Ins, with nothing of the build folder in reach.
set -euo pipefail
build="$1"
user_bundle="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/pf-install.XXXXXX")"
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill -9 "$app_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" \
  || { cat "$work/install.log"; fail "cmake --install"; }

root="$stage/usr"
exe="$root/bin/paneflux"
private=$(dirname "$(find "$root/lib" -name libpaneflux.so -print -quit)")
[ -x "$exe" ] || fail "no executable"
[ -n "$private" ] && [ "$private" != . ] || fail "no libpaneflux.so under lib/"
[ -x "$private/PassGetter" ] || fail "no PassGetter in $private"

# Every delivered plug-in bundle, whole.
plugins=()
for src in "$build"/Plug-Ins/*.bundle; do
  name=$(basename "$src")
  plugins+=("$name")
  b="$private/Plug-Ins/$name"
  [ -f "$b/Info.json" ] || fail "$name: no Info.json"
  [ -f "$b/${name%.bundle}.so" ] || fail "$name: no library"
  if [ -d "$src/Resources" ]; then
    diff -r "$src/Resources" "$b/Resources" >/dev/null || fail "$name: Resources differ"
  fi
done
[ "${#plugins[@]}" -ge 10 ] || fail "only ${#plugins[@]} plug-in bundles built"
ls "$private/Plug-Ins/Hilitor.bundle/Resources/Syntax Dictionaries/"*.plist >/dev/null \
  || fail "no syntax definitions"

# Nothing installed looks for libraries outside the installed tree: every
# RPATH is relative to the file itself.
while IFS= read -r -d '' elf; do
  if readelf -d "$elf" 2>/dev/null | grep -E '\((RPATH|RUNPATH)\)' | grep -vE '\[(\$ORIGIN[^]:]*)(:\$ORIGIN[^]:]*)*\]$'; then
    fail "$elf has an RPATH outside the installed tree"
  fi
done < <(find "$root" -type f \( -name '*.so' -o -perm -u+x \) -print0)
found=$(ldd "$exe" | awk '$1 == "libpaneflux.so" { print $3 }')
[ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$private/libpaneflux.so")" ] \
  || fail "the executable finds libpaneflux at \"$found\", not in $private"

# The documents where Debian keeps them, under the package's name, with the
# copyright file.
for doc in README.md copyright; do
  [ -f "$root/share/doc/paneflux/$doc" ] || fail "no share/doc/paneflux/$doc"
done
[ ! -e "$root/share/doc/Paneflux" ] || fail "documents under share/doc/Paneflux"

# Desktop integration, checked by the freedesktop and AppStream validators.
desktop="$root/share/applications/paneflux.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx "Exec=paneflux" "$desktop" || fail "Exec is not paneflux"
grep -qx "Icon=paneflux" "$desktop" || fail "Icon is not paneflux"
appstreamcli validate --no-net --explain "$root/share/metainfo/org.paneflux.Paneflux.metainfo.xml" \
  || fail "appstreamcli validate"
[ -f "$root/share/icons/hicolor/scalable/apps/paneflux.svg" ] || fail "no SVG icon"
for size in 16 32 48 64 128 256; do
  png="$root/share/icons/hicolor/${size}x${size}/apps/paneflux.png"
  [ -f "$png" ] || fail "no ${size}px icon"
  read -r -a head < <(od -An -tx1 -w24 -N24 "$png")
  [ "${head[*]:0:8}" = "89 50 4e 47 0d 0a 1a 0a" ] || fail "${size}px icon is no PNG"
  [ $((16#${head[18]}${head[19]})) -eq "$size" ] && [ $((16#${head[22]}${head[23]})) -eq "$size" ] \
    || fail "${size}px icon is not ${size}x${size}"
done

# The staged program, offscreen, in a fresh home, with no variable that
# points at the build. A user's plug-in sits in $XDG_DATA_HOME.
home="$work/home"
mkdir -p "$home/.config" "$home/.local/share/paneflux/Plug-Ins" "$home/.cache" "$work/run"
chmod 700 "$work/run"
cp -r "$user_bundle" "$home/.local/share/paneflux/Plug-Ins/"
env -i PATH="/usr/bin:/bin" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" \
  QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  "$exe" >"$work/app.log" 2>&1 &
app_pid=$!

# Found plug-ins are registered in the settings by bundle name.
defaults="$home/.config/paneflux/Paneflux.json"
expected=("${plugins[@]}" "$(basename "$user_bundle")")
# (Bundle names are the keys of "PanefluxPlugIns"; no other record is keyed
# by them.)
registered() {
  local n
  for n in "$@"; do grep -qF "\"$n\": " "$defaults" 2>/dev/null || return 1; done
}
for _ in $(seq 1 600); do
  registered "${expected[@]}" && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the installed program ended"; }
  sleep 0.1
done
if ! registered "${expected[@]}"; then
  cat "$work/app.log"
  grep -A15 '"PanefluxPlugIns"' "$defaults" || true
  fail "not every plug-in was registered"
fi
if grep -E "cannot load plug-in|cannot register|viewer module not found" "$work/app.log"; then
  fail "the installed program reported a missing part"
fi
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "installed into $stage: ${#plugins[@]} plug-ins and the user's $(basename "$user_bundle") loaded"
