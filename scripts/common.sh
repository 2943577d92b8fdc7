# Shared by the scripts: where the build lives and how to configure it.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${PF_BUILD_DIR:-$ROOT/build}"
JOBS="${PF_JOBS:-$(nproc)}"

pf_configure() {
  local dir="$1"; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  else
    cmake "$dir" "$@" >/dev/null
  fi
}
