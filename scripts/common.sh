# Shared by run.sh and test.sh: installs what a fresh Debian 12 machine is
# missing, then configures and builds one build tree.

RAVELIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building and running the programs needs (run.sh installs these).
# One package per line.
RAVELIN_RUN_PACKAGES=(
  g++
  cmake
  ninja-build
  pkg-config
  qt6-base-dev
  libgl-dev
  libxerces-c-dev
  qt6-charts-dev
  libqt6opengl6-dev
  netbase
  help2man
  libssl-dev
  ca-certificates
  libjollyday-java
  unzip
)

# What the test suite adds (test.sh installs these beside the run list):
# the test frameworks and tools, and the servers the tests start on
# loopback ports of their own. One package per line.
RAVELIN_TEST_PACKAGES=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libxml2-utils
  python3-dateutil
  openssl
)

# The test servers. Their system services are neither started nor enabled
# when they are installed here: the tests start instances of their own.
RAVELIN_TEST_SERVER_PACKAGES=(
  microsocks
  dante-server
  openssh-server
  python3-aiosmtpd
  systemd-journal-remote
)

# The packages of the arguments that are not installed yet, one per line.
ravelin_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

ravelin_sudo() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

ravelin_apt_install() {
  echo "Installing: $*"
  ravelin_sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  ravelin_sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$@"
}

# ravelin_install_packages [PACKAGE...]: installs what is missing of the
# run list and the packages given.
ravelin_install_packages() {
  local missing
  mapfile -t missing < <(ravelin_missing_packages "${RAVELIN_RUN_PACKAGES[@]}" "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  ravelin_apt_install "${missing[@]}"
}

# The systemd units and SysV init scripts that the installed packages given
# bring along, one "unit NAME" or "initscript NAME" per line.
ravelin_package_services() {
  local p
  for p in "$@"; do
    dpkg-query -L "$p" 2>/dev/null
  done | sed -n -e 's#^\(/usr\)\{0,1\}/lib/systemd/system/\([^/@]*\.\(service\|socket\)\)$#unit \2#p' \
               -e 's#^/etc/init\.d/\([^/]*\)$#initscript \1#p' | sort -u
}

# Leaves the services of the packages given disabled (and stopped, where a
# service manager runs): they were installed for the tests alone.
ravelin_disable_services() {
  local kind name
  while read -r kind name; do
    case "$kind" in
      unit)
        ravelin_sudo systemctl disable --quiet "$name" 2>/dev/null || true
        if [ -d /run/systemd/system ]; then ravelin_sudo systemctl stop "$name" 2>/dev/null || true; fi
        ;;
      initscript)
        ravelin_sudo update-rc.d "$name" disable >/dev/null 2>&1 || true
        ;;
    esac
  done < <(ravelin_package_services "$@")
}

# ravelin_install_test_packages: installs what is missing of the run list
# and the test lists. The test servers go in with every service start
# denied (a policy-rc.d for the time of the install, unless the machine
# has one of its own) and have their services disabled afterwards; a
# server that was installed before is left as it was.
ravelin_install_test_packages() {
  ravelin_install_packages "${RAVELIN_TEST_PACKAGES[@]}"
  local servers
  mapfile -t servers < <(ravelin_missing_packages "${RAVELIN_TEST_SERVER_PACKAGES[@]}")
  [ ${#servers[@]} -eq 0 ] && return 0
  local policy=/usr/sbin/policy-rc.d ours=""
  if [ ! -e "$policy" ]; then
    ravelin_sudo sh -c "printf '#!/bin/sh\n# Ravelin: no service starts while the test servers are installed.\nexit 101\n' >'$policy' && chmod 755 '$policy'"
    ours=yes
  fi
  local status=0
  ravelin_apt_install "${servers[@]}" || status=$?
  [ -n "$ours" ] && ravelin_sudo rm -f "$policy"
  [ "$status" -eq 0 ] || return "$status"
  ravelin_disable_services "${servers[@]}"
}

# Lists the tests of the last ctest run in the build directory given that
# were skipped, each with the reason it printed (GoogleTest's "Skipped"
# message); ctest itself says no more than "Skipped".
ravelin_skipped_tests() {
  local log="$1/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = substr($0, index($0, ": ") + 2); reason = ""; grab = 0; next }
    grab && (/^\[  SKIPPED \]/ || /^<end of output>/) { grab = 0; next }
    grab && NF { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { grab = 1; next }
    /^Skip regular expression found in output/ {
      skipped++
      print "  " name ": " (reason == "" ? "(no reason given)" : reason)
    }
    END { if (skipped) print skipped " test(s) skipped." }
  ' "$log"
}

# ravelin_build <build dir> [cmake options...]
ravelin_build() {
  local dir="$1"; shift
  cmake -S "$RAVELIN_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
