# Shared set-up of the project's commands: packages, Python 2.7 and 3, configure and build.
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
  libfontconfig-dev fonts-dejavu-core libcairo2-dev libxml2-dev librsvg2-bin python3-dev
  python3-numpy python3-pil python3-opencv python3-scipy clang-format libjpeg62-turbo-dev opencv-doc libtiff-dev
  libgif-dev libheif-dev libheif-examples libavif-bin libwebp-dev liblcms2-dev libpango1.0-dev
  fontconfig python3-build python3-venv python3-pip python3-wheel python3-setuptools"
MORV_PACKAGES="$MORV_PACKAGES python3-mypy python3-pytest"  # the stubs' check, the morvtest fixtures
# The browser the test of morv-run's batch report renders the page in (headless).
MORV_PACKAGES="$MORV_PACKAGES chromium"
# apt-get waits this long for another apt-get or dpkg to let go of the package manager's lock.
MORV_APT_LOCK=(-o DPkg::Lock::Timeout=600)
# The Python 3 of the build when PYTHON3 names none: Debian's, with python3-dev's headers.
MORV_DEFAULT_PYTHON3=/usr/bin/python3
# Dask's scheduler and workers for `morv-run --cluster`; openssl makes the TLS tests' certificates.
MORV_PACKAGES="$MORV_PACKAGES python3-distributed openssl"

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
  if ! { $sudo apt-get "${MORV_APT_LOCK[@]}" update -qq &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get "${MORV_APT_LOCK[@]}" install -y -qq $missing; } >&2; then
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
  morv_private_python
}

# The Python 3 interpreter of the build: PYTHON3, else Debian's; it must have its headers.
morv_find_python3() {
  if [ -n "${MORV_PYTHON3_FOUND:-}" ]; then
    echo "$MORV_PYTHON3_FOUND"; return 0
  fi
  local python=${PYTHON3:-$MORV_DEFAULT_PYTHON3} version
  if version=$(morv_python3_version "$python") && [ "${version#* }" = headers ]; then
    echo "$python"; return 0
  fi
  morv_log "${PYTHON3:+PYTHON3=}$python is not a working Python 3 interpreter with its headers (Python.h)"
  return 1
}

# morv_python3_version PYTHON: "VERSION headers" (or "VERSION no-headers") for a Python 3, the
# version as 3.X.Y and whether its headers (Python.h) are there; fails for anything else.
morv_python3_version() {
  "$1" -c 'import os, sys, sysconfig
if sys.version_info[0] != 3: sys.exit(1)
headers = os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h"))
print("%d.%d.%d %s" % (sys.version_info[:3] + ("headers" if headers else "no-headers",)))' 2>/dev/null
}

# The oldest Python 3 the modules build for (cmake/python3.cmake refuses older ones).
MORV_OLDEST_PYTHON3=3.8

# morv_version_at_least VERSION OLDEST: true when VERSION (X.Y.Z) is OLDEST or later.
morv_version_at_least() {
  [ "$(printf '%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

# The Python 3s of scripts/test's quick passes besides the build's own ($MORV_PYTHON3_FOUND):
# pyenv's versions/3.* (under `pyenv root`, else ~/.pyenv) and Debian's, one line each,
# "run PYTHON VERSION" for one to test, "skip PYTHON REASON" for one that cannot be.
morv_other_python3s() {
  local root own candidate version seen=" "
  root=$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")
  own=$(readlink -f "$MORV_PYTHON3_FOUND" 2>/dev/null || echo "$MORV_PYTHON3_FOUND")
  for candidate in $(ls -d "$root"/versions/3.* 2>/dev/null | sort -V) "$MORV_DEFAULT_PYTHON3"; do
    [ -d "$candidate" ] && candidate=$candidate/bin/python3
    local real
    real=$(readlink -f "$candidate" 2>/dev/null || echo "$candidate")
    case $seen in *" $real "*) continue ;; esac
    seen="$seen$real "
    [ "$real" != "$own" ] || continue
    if [ ! -x "$candidate" ]; then
      echo "skip $candidate no interpreter there"
    elif ! version=$(morv_python3_version "$candidate"); then
      echo "skip $candidate not a working Python 3"
    elif ! morv_version_at_least "${version% *}" "$MORV_OLDEST_PYTHON3"; then
      echo "skip $candidate ${version% *}, older than $MORV_OLDEST_PYTHON3"
    elif [ "${version#* }" != headers ]; then
      echo "skip $candidate ${version% *}, without its headers (Python.h)"
    else
      echo "run $candidate ${version% *}"
    fi
  done
}

# morv_quick_build DIR PYTHON3: the Python 3 modules of PYTHON3 alone (no Python 2.7) in DIR,
# linked with the host libraries of $MORV_BUILD, with the module's tests and the control
# module's; configured again when PYTHON3 changes.
morv_quick_build() {
  local dir=$1 python=$2 jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^PYTHON3:[A-Z]*=$python\$" "$dir/CMakeCache.txt"; then
    cmake -S "$MORV_ROOT" -B "$dir" -DMORV_PYTHON2=OFF -DPYTHON3="$python" \
      -DMORV_HOST_BUILD="$MORV_BUILD" >&2 || return 1
  fi
  cmake --build "$dir" -j "$jobs" >&2
}

# A Python 2.7 of the project's own, for a machine with neither PYTHON2 nor pyenv's 2.7: the
# packages of Debian 11 (bullseye), the last release with Python 2.7, fetched with apt-get from
# the Debian archive this machine's apt already uses and unpacked into the build folder.
# Nothing is installed into the system and the system's apt state is left alone.
MORV_PRIVATE_PYTHON=${MORV_PRIVATE_PYTHON:-$MORV_BUILD/python2.7}
MORV_PRIVATE_PYTHON_SUITE=bullseye
MORV_PRIVATE_PYTHON_PACKAGES="python2.7 python2.7-minimal libpython2.7 libpython2.7-minimal
  libpython2.7-stdlib libpython2.7-dev libffi7 libssl1.1"
# What a working interpreter imports; the C extensions among them need the unpacked libraries.
MORV_PRIVATE_PYTHON_CHECK="import ctypes, hashlib, zlib, json, unittest, subprocess"

# Prints the private interpreter (bin/python2.7 of $MORV_PRIVATE_PYTHON), unpacking it first
# when it is not there. The fetch holds the set-up lock of the folder it unpacks into (the build
# folder's own, unless MORV_PRIVATE_PYTHON says otherwise), so that two commands never unpack
# over each other: the second finds the first one's interpreter.
morv_private_python() {
  local python=$MORV_PRIVATE_PYTHON/bin/python2.7
  if ! morv_private_python_works; then
    morv_locked "$(dirname "$MORV_PRIVATE_PYTHON")" morv_fetch_private_python || return 1
  fi
  echo "$python"
}

morv_private_python_works() {
  [ -x "$MORV_PRIVATE_PYTHON/bin/python2.7" ] && "$MORV_PRIVATE_PYTHON/bin/python2.7" -c "" 2>/dev/null
}

# Within the lock: the fetch, unless the interpreter is there by now.
morv_fetch_private_python() {
  morv_private_python_works && return 0
  morv_log "no PYTHON2 and no pyenv versions/2.7.*: fetching Python 2.7 of Debian $MORV_PRIVATE_PYTHON_SUITE into $MORV_PRIVATE_PYTHON"
  if ! morv_unpack_private_python; then
    morv_log "could not fetch Python 2.7 from Debian $MORV_PRIVATE_PYTHON_SUITE; install it by hand and try again, either"
    morv_log "  with pyenv: pyenv install 2.7.18"
    morv_log "  or as packages: apt-get install python2.7 libpython2.7-dev (on a Debian release that has them), then set PYTHON2=/usr/bin/python2.7"
    return 1
  fi
}

# The configured Debian archive of this machine's release, as "URI KEYRING" (KEYRING "-" when
# the source names none), read from apt's one-line (.list) and deb822 (.sources) files.
morv_debian_source() {
  local list="" parts="" codename
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || return 1
  local files=() file
  for file in "$list" "$parts"*.list "$parts"*.sources; do
    [ -f "$file" ] && files+=("$file")
  done
  [ ${#files[@]} -gt 0 ] || return 1
  # Every "deb" source as a line "URI KEYRING SUITE...", then the first with the release's suite.
  awk '
    function emit() {
      if (deb && enabled && uri != "") print uri, (key == "" ? "-" : key), suites
      deb = 0; enabled = 1; uri = suites = key = ""
    }
    FNR == 1 { emit() }
    FILENAME ~ /\.sources$/ {
      if ($0 ~ /^[ \t]*$/) { emit(); next }
      if ($0 ~ /^#/ || $0 ~ /^[ \t]/) next
      field = tolower($1); value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "types:") deb = (" " value " ") ~ / deb /
      else if (field == "uris:") uri = $2
      else if (field == "suites:") suites = value
      else if (field == "signed-by:") key = (value ~ /^\//) ? value : ""
      else if (field == "enabled:") enabled = (tolower(value) != "no")
      next
    }
    $1 == "deb" {
      key = ""; i = 2
      if ($2 ~ /^\[/) {
        for (; i <= NF; i++) {
          if ($i ~ /^\[?signed-by=/) { key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key) }
          if ($i ~ /\]$/) { i++; break }
        }
      }
      deb = 1; uri = $i; suites = $(i + 1); emit()
    }
    END { emit() }
  ' "${files[@]}" | awk -v codename="$codename" '
    { for (i = 3; i <= NF; i++) if ($i == codename) { print $1, $2; found = 1; exit } }
    END { exit !found }'
}

# morv_download_debs SUITE WORK PACKAGE...: downloads the packages of Debian SUITE into
# WORK/debs with a private apt state in WORK/apt (sources, lists and cache of its own), from the
# Debian archive this machine's apt configuration names. Nothing is installed and the system's
# apt state is left alone.
morv_download_debs() {
  local suite=$1 work=$2 source uri keyring
  shift 2
  if ! source=$(morv_debian_source); then
    morv_log "found no source of this machine's Debian release in the apt configuration"
    return 1
  fi
  read -r uri keyring <<<"$source"
  local apt="$work/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$work/debs" || return 1
  local options=""
  [ "$keyring" != - ] && options="[signed-by=$keyring] "
  echo "deb $options$uri $suite main" >"$apt/sources.list"
  local apt_options=(-q -o "Dir::Etc::sourcelist=$apt/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  # As root apt downloads as the user _apt, which cannot write into a private folder.
  [ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
  { apt-get "${apt_options[@]}" update &&
    (cd "$work/debs" && apt-get "${apt_options[@]}" download "$@"); } >&2
}

# Fetches $MORV_PRIVATE_PYTHON_PACKAGES (morv_download_debs), unpacks them into
# $MORV_PRIVATE_PYTHON and adds bin/python2.7, which runs the unpacked interpreter with its
# standard library and libraries from there.
morv_unpack_private_python() {
  mkdir -p "$(dirname "$MORV_PRIVATE_PYTHON")" || return 1
  local work
  work=$(mktemp -d "$MORV_PRIVATE_PYTHON.new.XXXXXX") || return 1
  local root="$work/root"
  mkdir -p "$root/bin"
  local ok=1 deb
  morv_download_debs "$MORV_PRIVATE_PYTHON_SUITE" "$work" $MORV_PRIVATE_PYTHON_PACKAGES || ok=0
  for deb in "$work"/debs/*.deb; do
    [ $ok = 1 ] && { dpkg-deb -x "$deb" "$root" || ok=0; }
  done
  local libdir
  [ $ok = 1 ] && libdir=$(cd "$root" && dirname usr/lib/*/libpython2.7.so.1.0) || ok=0
  if [ $ok = 1 ]; then
    morv_private_python_launcher "$libdir" >"$root/bin/python2.7"
    chmod +x "$root/bin/python2.7"
    "$root/bin/python2.7" -c "$MORV_PRIVATE_PYTHON_CHECK" >&2 || { morv_log "the unpacked Python 2.7 does not work"; ok=0; }
  fi
  # Put in place as a whole, so that a half-unpacked interpreter is never taken for one.
  if [ $ok = 1 ]; then
    rm -rf "$MORV_PRIVATE_PYTHON"
    mv -T "$root" "$MORV_PRIVATE_PYTHON"
  fi
  rm -rf "$work"
  [ $ok = 1 ]
}

# Real photographs for the tests and the benchmark: the sample pictures of Debian's
# python3-skimage (PNG photographs, a scanned page whose colour profile libpng calls incorrect,
# JPEG files with their EXIF, XMP and ICC profiles), the package of this machine's release
# fetched with morv_download_debs and only these files of it unpacked into $MORV_PHOTOS. Nothing
# is installed. Tests that need them skip without them (and fail under CI, which must have them).
MORV_PHOTOS=${MORV_PHOTOS:-$MORV_BUILD/photos}
MORV_PHOTOS_PACKAGE=python3-skimage
MORV_PHOTOS_FILES="astronaut.png chelsea.png coffee.png motorcycle_left.png page.png rocket.jpg
  retina.jpg hubble_deep_field.jpg"

morv_fetch_photos() {
  local file missing=0
  for file in $MORV_PHOTOS_FILES; do
    [ -f "$MORV_PHOTOS/$file" ] || missing=1
  done
  [ $missing = 0 ] && return 0
  local codename
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  mkdir -p "$(dirname "$MORV_PHOTOS")" || return 1
  local work ok=1 deb data=usr/lib/python3/dist-packages/skimage/data
  work=$(mktemp -d "$MORV_PHOTOS.new.XXXXXX") || return 1
  morv_log "fetching the sample photographs of $MORV_PHOTOS_PACKAGE into $MORV_PHOTOS"
  { [ -n "$codename" ] && morv_download_debs "$codename" "$work" "$MORV_PHOTOS_PACKAGE"; } || ok=0
  mkdir -p "$work/root" "$work/photos"
  for deb in "$work"/debs/*.deb; do
    [ $ok = 1 ] && { dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$work/root" \
      $(for file in $MORV_PHOTOS_FILES; do echo "./$data/$file"; done) || ok=0; }
  done
  for file in $MORV_PHOTOS_FILES; do
    [ $ok = 1 ] && { mv "$work/root/$data/$file" "$work/photos/" || ok=0; }
  done
  if [ $ok = 1 ]; then
    rm -rf "$MORV_PHOTOS"
    mv -T "$work/photos" "$MORV_PHOTOS"
  else
    morv_log "could not fetch the photographs of $MORV_PHOTOS_PACKAGE; the tests that need them skip"
  fi
  rm -rf "$work"
  [ $ok = 1 ]
}

# morv_private_python_launcher LIBDIR: the bin/python2.7 of the private interpreter.
morv_private_python_launcher() {
  cat <<EOF
#!/bin/sh
# Python 2.7 of Debian $MORV_PRIVATE_PYTHON_SUITE, unpacked here by scripts/setup: it runs with its
# own standard library and the libraries its C extensions need (ctypes, hashlib) from here.
prefix=\$(dirname "\$(dirname "\$(readlink -f "\$0")")")
export PYTHONHOME="\$prefix/usr"
export LD_LIBRARY_PATH="\$prefix/$1\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
exec "\$prefix/usr/bin/python2.7" "\$@"
EOF
}

# morv_build DIR [extra cmake args...]: configure when needed (a new build directory, or
# another interpreter than the one it was configured with), then build.
morv_build() {
  local dir=$1; shift
  local python2 python3
  python2=$(morv_find_python2) || return 1
  MORV_PYTHON2_FOUND=$python2  # the search runs pyenv: once per command is enough
  python3=$(morv_find_python3) || return 1
  MORV_PYTHON3_FOUND=$python3
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  if [ ! -f "$dir/CMakeCache.txt" ] || ! grep -q "^PYTHON2:FILEPATH=$python2\$" "$dir/CMakeCache.txt" ||
    ! grep -q "^PYTHON3:[A-Z]*=$python3\$" "$dir/CMakeCache.txt"; then
    cmake -S "$MORV_ROOT" -B "$dir" -DPYTHON2="$python2" -DPYTHON3="$python3" "$@" >&2 || return 1
  fi
  cmake --build "$dir" -j "$jobs" >&2 || return 1
}

# What the build reads: the top-level CMakeLists.txt and every directory but the build
# directories and the examples (the scripts count: they hold the package list; so do the
# benchmarks: the build compiles their C references).
morv_source_roots() {
  local entry
  for entry in "$MORV_ROOT"/*; do
    case ${entry##*/} in
      build* | examples) ;;
      *) [ -d "$entry" ] || [ "${entry##*/}" = CMakeLists.txt ] && echo "$entry" ;;
    esac
  done
}

# Writes the stamp of a set-up for $MORV_PYTHON2_FOUND and $MORV_PYTHON3_FOUND that began at
# the mtime of file $1.
morv_write_stamp() {
  local stamp="$MORV_BUILD/setup.stamp" python3
  python3=$(morv_find_python3) || return 1
  { echo "$MORV_PYTHON2_FOUND"; echo "$python3"; morv_source_roots | xargs -d '\n' find; } >"$stamp.new" ||
    return 1
  touch -r "$1" "$stamp.new" && mv -f "$stamp.new" "$stamp"
}

# The last complete set-up of $MORV_BUILD: a file whose mtime is the time that set-up began,
# holding the two interpreters it built for (Python 2.7, then Python 3) and then every source
# file and directory there was. It lives in the build directory, so that a build directory made
# afresh is set up afresh.
morv_setup() {
  local stamp="$MORV_BUILD/setup.stamp"
  mkdir -p "$MORV_BUILD"
  rm -f "$stamp"
  # The time is taken before the build: a source saved while it runs is newer and counts as a
  # change.
  : >"$stamp.start"
  morv_install_packages || return 1
  morv_fetch_photos || true
  morv_build "$MORV_BUILD" || return 1
  morv_compile_runner || return 1
  morv_write_stamp "$stamp.start" || return 1
  rm -f "$stamp.start"
}

# morv_locked DIR COMMAND [ARGUMENT...]: runs COMMAND holding the set-up lock of the build
# folder DIR (an flock on DIR/setup.lock; the folder is made when missing), so that one command
# at a time sets a build folder up; another one waits, saying so once. The lock covers the
# set-up only: it is let go when COMMAND returns, before anything the command runs after it.
# While it is held, MORV_SETUP_LOCKS (exported) names it, with the locks held by the commands
# this one runs under: a command started from inside a set-up (by its build) or a set-up step
# of the same command does not wait for the lock its own holder has; COMMAND then runs with
# MORV_SETUP_NESTED set. After a wait COMMAND runs with MORV_SETUP_WAITED set.
morv_locked() {
  local dir=$1 lock fd status=0 MORV_SETUP_NESTED="" MORV_SETUP_WAITED=""
  shift
  mkdir -p "$dir" || return 1
  # The folder's own path, so that every way of naming it names one lock.
  lock=$(CDPATH= cd -P "$dir" && echo "$PWD/setup.lock") || return 1
  case ":${MORV_SETUP_LOCKS:-}:" in
    *":$lock:"*)
      MORV_SETUP_NESTED=1
      "$@"
      return
      ;;
  esac
  exec {fd}>>"$lock" || return 1
  if ! flock -n "$fd"; then
    morv_log "waiting for another set-up of $dir"
    if ! flock "$fd"; then
      exec {fd}>&-
      return 1
    fi
    MORV_SETUP_WAITED=1
  fi
  local MORV_SETUP_LOCKS=${MORV_SETUP_LOCKS:+$MORV_SETUP_LOCKS:}$lock
  export MORV_SETUP_LOCKS
  "$@" || status=$?
  exec {fd}>&-
  return $status
}

# morv_locked_setup [always] [quiet]: morv_setup of $MORV_BUILD in its lock, unless the tree is
# current by then (a command that waited finds the other set-up's work done); with "always"
# (scripts/test) that is asked only after a wait. A command started from inside a set-up of
# $MORV_BUILD leaves the set-up to that one and takes the build as it stands. With "quiet", the
# set-up's output goes to $MORV_BUILD/setup.log and is shown only when it fails.
morv_locked_setup() {
  morv_locked "$MORV_BUILD" morv_setup_step "$@"
}

morv_setup_step() {
  local always="" quiet="" word
  for word in "$@"; do
    case $word in
      always) always=1 ;;
      quiet) quiet=1 ;;
    esac
  done
  [ -z "$MORV_SETUP_NESTED" ] || return 0
  if [ -z "$always" ] || [ -n "$MORV_SETUP_WAITED" ]; then
    morv_setup_is_current && return 0
  fi
  [ -n "$quiet" ] || { morv_setup; return; }
  local log="$MORV_BUILD/setup.log"
  if ! morv_setup >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
}

# morv_locked_build DIR [extra cmake args...]: morv_build in the set-up lock of DIR.
morv_locked_build() {
  morv_locked "$1" morv_build_step "$@"
}

morv_build_step() {
  [ -z "$MORV_SETUP_NESTED" ] || return 0
  morv_build "$@"
}

# True when the stamp's set-up still stands: its Python 2.7 is the one PYTHON2 names (without
# PYTHON2: no Python was installed with pyenv since), its Python 3 the one PYTHON3 names (else
# Debian's), the module of the chosen interpreter is built, and no source file or directory it
# lists is newer than it. A directory's mtime moves when an entry is added, removed or renamed,
# so new and deleted files count as changes too. Sets MORV_PYTHON2_FOUND and MORV_PYTHON3_FOUND
# when true. Runs only shell builtins (no package query, cmake, pyenv or even find): a command
# started on a built tree starts at once.
morv_setup_is_current() {
  local stamp="$MORV_BUILD/setup.stamp" lines path
  morv_module_dir
  [ -f "$stamp" ] && [ -f "$MORV_MODULES/morv.so" ] || return 1
  mapfile -t lines <"$stamp"
  [ "${#lines[@]}" -gt 2 ] && [ -x "${lines[0]}" ] && [ -x "${lines[1]}" ] || return 1
  if [ -n "${PYTHON2:-}" ]; then
    [ "$PYTHON2" = "${lines[0]}" ] || return 1
  else
    [ ! "${PYENV_ROOT:-$HOME/.pyenv}/versions" -nt "$stamp" ] || return 1
  fi
  [ "${PYTHON3:-$MORV_DEFAULT_PYTHON3}" = "${lines[1]}" ] || return 1
  # A removed path is not newer; its directory is.
  for path in "${lines[@]:2}"; do
    [[ ! $path -nt $stamp ]] || return 1
  done
  MORV_PYTHON2_FOUND=${lines[0]}
  MORV_PYTHON3_FOUND=${lines[1]}
}

# scripts/morv_runner.py compiled by each interpreter into $MORV_BUILD/runner/: scripts/morv-run
# starts it without compiling its source first.
morv_compile_runner() {
  local version python
  mkdir -p "$MORV_BUILD/runner"
  for version in 2 3; do
    [ "$version" = 2 ] && python=$MORV_PYTHON2_FOUND || python=$MORV_PYTHON3_FOUND
    "$python" -c 'import py_compile, sys; py_compile.compile(sys.argv[1], sys.argv[2], doraise=True)' \
      "$MORV_ROOT/scripts/morv_runner.py" "$MORV_BUILD/runner/morv_runner.$version.pyc" || return 1
  done
}

# Sets MORV_RUNNER to what the chosen interpreter runs for scripts/morv-run: the compiled
# runner, unless the source is newer (a command run on a build as it stands).
morv_runner_file() {
  MORV_RUNNER=$MORV_ROOT/scripts/morv_runner.py
  local compiled="$MORV_BUILD/runner/morv_runner.$MORV_PYTHON_CHOICE.pyc"
  [[ -f $compiled && ! $MORV_RUNNER -nt $compiled ]] && MORV_RUNNER=$compiled || true
}

# morv_setup unless nothing changed since the last one.
morv_setup_if_changed() {
  morv_setup_is_current || morv_locked_setup
}

# The interpreter a command runs its Python with: 2 (Python 2.7, the default) or 3, from
# MORV_PYTHON, which a command's --python overrides through morv_choose_python.
MORV_PYTHON_CHOICE=${MORV_PYTHON:-2}

# morv_choose_python VALUE WHERE: VALUE (2 or 3) becomes the choice; anything else is refused,
# the message naming WHERE it came from (MORV_PYTHON, --python).
morv_choose_python() {
  case $1 in
    2 | 3) MORV_PYTHON_CHOICE=$1 ;;
    *) morv_log "$2 must be 2 or 3, not '$1'"; return 1 ;;
  esac
}

# Sets MORV_MODULES, where the modules of the chosen interpreter are built (no subshell: see
# morv_setup_is_current).
morv_module_dir() {
  MORV_MODULES=$MORV_BUILD/out/python
  [ "$MORV_PYTHON_CHOICE" != 3 ] || MORV_MODULES+=3
}

# Environment in which the chosen interpreter, MORV_PYTHON_BIN (PYTHON2 or PYTHON3, exported),
# finds the module and the simulated host.
morv_env() {
  if [ "$MORV_PYTHON_CHOICE" = 3 ]; then
    export PYTHON3=${MORV_PYTHON3_FOUND:-${PYTHON3:-$MORV_DEFAULT_PYTHON3}}
    MORV_PYTHON_BIN=$PYTHON3
  else
    export PYTHON2=${MORV_PYTHON2_FOUND:-${PYTHON2:-}}
    [ -n "$PYTHON2" ] || PYTHON2=$(morv_find_python2) || return 1
    MORV_PYTHON_BIN=$PYTHON2
  fi
  morv_module_dir
  export PYTHONPATH="$MORV_MODULES${PYTHONPATH:+:$PYTHONPATH}"
}

# morv_setup_if_changed with the output of a set-up kept in a log, shown only when it fails.
morv_setup_quiet() {
  morv_setup_is_current || morv_locked_setup quiet
}
