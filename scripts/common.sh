# Shared by run.sh and test.sh: installs what a fresh Debian 12 machine is
# missing, then configures and builds one build tree.

RAVELIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

RAVELIN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libxerces-c-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-charts-dev
  libqt6opengl6-dev
  libxml2-utils
  microsocks
  dante-server
  openssh-server
  netbase
  python3-aiosmtpd
  libjollyday-java
  unzip
  systemd-journal-remote
)

ravelin_install_packages() {
  local missing=() p
  for p in "${RAVELIN_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# ravelin_build <build dir> [cmake options...]
ravelin_build() {
  local dir="$1"; shift
  cmake -S "$RAVELIN_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
