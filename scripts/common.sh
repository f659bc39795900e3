# Shared set-up of the project's commands: packages, Python 2.7, configure and build.
# Sourced by scripts/setup, scripts/test, scripts/morv-python and scripts/morv-run.

MORV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
MORV_BUILD=${MORV_BUILD:-$MORV_ROOT/build}
MORV_PACKAGES="cmake g++ make pkg-config libglib2.0-dev libpng-dev libgtest-dev googletest
  libfontconfig-dev fonts-dejavu-core libcairo2-dev libxml2-dev librsvg2-bin"

morv_log() { echo "morv: $*" >&2; }

morv_install_packages() {
  local missing=""
  for pkg in $MORV_PACKAGES; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  morv_log "installing missing packages:$missing"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if ! { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing; } >&2; then
    morv_log "could not install:$missing (install them with apt-get and try again)"
    return 1
  fi
}

morv_find_python2() {
  if [ -n "${PYTHON2:-}" ]; then
    if "$PYTHON2" -c 'import sys; sys.exit(sys.version_info[:2] != (2, 7))' 2>/dev/null; then
      echo "$PYTHON2"; return 0
    fi
    morv_log "PYTHON2=$PYTHON2 is not a working Python 2.7 interpreter"
    return 1
  fi
  local root
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  local candidate
  for candidate in $(ls -d "$root"/versions/2.7.* 2>/dev/null | sort -V -r); do
    if [ -x "$candidate/bin/python2.7" ] && [ -f "$candidate/include/python2.7/Python.h" ]; then
      echo "$candidate/bin/python2.7"; return 0
    fi
  done
  morv_log "Python 2.7 not found: install it with pyenv ('pyenv install 2.7.18') or set PYTHON2 to a python2.7 with its headers"
  return 1
}

# morv_build DIR [extra cmake args...]: configure when needed, then build.
morv_build() {
  local dir=$1; shift
  local python2
  python2=$(morv_find_python2) || return 1
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^PYTHON2:FILEPATH=$python2\$" "$dir/CMakeCache.txt"; then
    cmake -S "$MORV_ROOT" -B "$dir" -DPYTHON2="$python2" "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j "$jobs" >&2 || return 1
}

morv_setup() {
  morv_install_packages || return 1
  morv_build "$MORV_BUILD" || return 1
}

# Environment in which python2.7 finds the module and the simulated host.
morv_env() {
  export PYTHON2
  PYTHON2=$(morv_find_python2) || return 1
  export PYTHONPATH="$MORV_BUILD/out/python${PYTHONPATH:+:$PYTHONPATH}"
}

# morv_setup with its output kept in a log, shown only when it fails.
morv_setup_quiet() {
  mkdir -p "$MORV_BUILD"
  local log="$MORV_BUILD/setup.log"
  if ! morv_setup >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}
