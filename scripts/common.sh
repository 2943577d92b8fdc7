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

# ccache: share hits between checkouts of the tree (CI builds a fresh clone
# on the same machine) and keep precompiled-header builds cacheable.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
