# Shared set-up of the project's commands: packages, Python 2.7, configure and build.
# Sourced by scripts/setup, scripts/test, scripts/bench, scripts/morv-python and scripts/morv-run.

# The directory above this script's, found without a subshell: each process the commands start
# adds to the time before the plug-in runs.
MORV_CALLER_DIR=$PWD
case ${BASH_SOURCE[0]} in
  */*) CDPATH= cd "${BASH_SOURCE[0]%/*}/.." ;;
  *) CDPATH= cd .. ;;
esac
MORV_ROOT=$PWD
CDPATH= cd "$MORV_CALLER_DIR"
unset MORV_CALLER_DIR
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
  if [ -n "${MORV_PYTHON2_FOUND:-}" ]; then
    echo "$MORV_PYTHON2_FOUND"; return 0
  fi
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
  MORV_PYTHON2_FOUND=$python2  # the search runs pyenv: once per command is enough
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^PYTHON2:FILEPATH=$python2\$" "$dir/CMakeCache.txt"; then
    cmake -S "$MORV_ROOT" -B "$dir" -DPYTHON2="$python2" "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j "$jobs" >&2 || return 1
}

# What the build reads: the top-level CMakeLists.txt and every directory but the build
# directories, the examples and the benchmarks (the scripts count: they hold the package list).
morv_source_roots() {
  local entry
  for entry in "$MORV_ROOT"/*; do
    case ${entry##*/} in
      build* | examples | bench) ;;
      *) [ -d "$entry" ] || [ "${entry##*/}" = CMakeLists.txt ] && echo "$entry" ;;
    esac
  done
}

# Writes the stamp of a set-up for $MORV_PYTHON2_FOUND that began at the mtime of file $1.
morv_write_stamp() {
  local stamp="$MORV_BUILD/setup.stamp"
  { echo "$MORV_PYTHON2_FOUND"; morv_source_roots | xargs -d '\n' find; } >"$stamp.new"
  touch -r "$1" "$stamp.new"
  mv -f "$stamp.new" "$stamp"
}

# The last complete set-up of $MORV_BUILD: a file whose mtime is the time that set-up began,
# holding the interpreter it built for and then every source file and directory there was. It
# lives in the build directory, so that a build directory made afresh is set up afresh.
morv_setup() {
  local stamp="$MORV_BUILD/setup.stamp"
  mkdir -p "$MORV_BUILD"
  rm -f "$stamp"
  # The time is taken before the build: a source saved while it runs is newer and counts as a
  # change.
  : >"$stamp.start"
  morv_install_packages || return 1
  morv_build "$MORV_BUILD" || return 1
  morv_write_stamp "$stamp.start"
  rm -f "$stamp.start"
}

# True when the stamp's set-up still stands: its interpreter is the one PYTHON2 names (without
# PYTHON2: no Python was installed with pyenv since), the module is built, and no source file or
# directory it lists is newer than it. A directory's mtime moves when an entry is added, removed
# or renamed, so new and deleted files count as changes too. Sets MORV_PYTHON2_FOUND when true.
# Runs only shell builtins (no package query, cmake, pyenv or even find): a command started on a
# built tree starts at once.
morv_setup_is_current() {
  local stamp="$MORV_BUILD/setup.stamp" lines path
  [ -f "$stamp" ] && [ -f "$MORV_BUILD/out/python/morv.so" ] || return 1
  mapfile -t lines <"$stamp"
  [ "${#lines[@]}" -gt 1 ] && [ -x "${lines[0]}" ] || return 1
  if [ -n "${PYTHON2:-}" ]; then
    [ "$PYTHON2" = "${lines[0]}" ] || return 1
  else
    [ ! "${PYENV_ROOT:-$HOME/.pyenv}/versions" -nt "$stamp" ] || return 1
  fi
  # A removed path is not newer; its directory is.
  for path in "${lines[@]:1}"; do
    [[ ! $path -nt $stamp ]] || return 1
  done
  MORV_PYTHON2_FOUND=${lines[0]}
}

# morv_setup unless nothing changed since the last one.
morv_setup_if_changed() {
  morv_setup_is_current || morv_setup
}

# Environment in which python2.7 finds the module and the simulated host.
morv_env() {
  export PYTHON2=${MORV_PYTHON2_FOUND:-}
  [ -n "$PYTHON2" ] || PYTHON2=$(morv_find_python2) || return 1
  export PYTHONPATH="$MORV_BUILD/out/python${PYTHONPATH:+:$PYTHONPATH}"
}

# morv_setup_if_changed with the output of a set-up kept in a log, shown only when it fails.
morv_setup_quiet() {
  morv_setup_is_current && return 0
  mkdir -p "$MORV_BUILD"
  local log="$MORV_BUILD/setup.log"
  if ! morv_setup >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}
