#!/usr/bin/env bash
# The installers as a user meets them: the Windows setup installs silently
# under Wine, the installed window starts and shows itself, the installed
# command line runs, and the uninstaller removes them; the Debian package is
# free of lintian errors, installs with apt-get, and velmora-cli runs from
# PATH (removed again afterwards).
#   tests/packages.sh [DEB]   (after scripts/build-windows.sh, and scripts/build-deb.sh
#                              unless DEB names a package made otherwise)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
dist=build-windows/dist
deb=${1:-$(ls build-release/velmora_"$(<build-release/version.txt)"_*.deb)}
# The version the Windows build's CMake took from project(), to find the setup
# and check the programs by; the .deb's is its own Version field.
version=$(<build-windows/version.txt)

# Windows, in a prefix of its own so the build's prefix stays clean.
export WINEPREFIX="$root/build-windows/install-prefix" LANG=zh_CN.UTF-8
rm -rf "$WINEPREFIX"
source scripts/wine-prefix.sh
wine "$dist/Velmora-$version-setup.exe" /S
# Per user: in that user's own programs folder.
programs=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Velmora | head -n1)
for f in velmora.exe velmora-cli.exe uninstall.exe; do
  [[ -f $programs/$f ]] || { echo "packages: the setup did not install $f" >&2; exit 1; }
done
ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/*Velmora*.lnk >/dev/null
[[ $(wine "$programs/velmora-cli.exe" --version | tr -d '\r') == "velmora-cli $version" ]]
wineserver -k 2>/dev/null || true
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
  wine "'"$programs"'/velmora.exe" & pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name "Velmora" | head -n1)
  [[ $(xdotool getwindowname "$wid") == "『Velmora』V'"$version"'" ]]
  kill $pid
'
wineserver -k 2>/dev/null || true
wine "$programs/uninstall.exe" /S "_?=$(winepath -w "$programs")"
[[ ! -f $programs/velmora.exe ]] || { echo "packages: the uninstaller left velmora.exe" >&2; exit 1; }
wineserver -k 2>/dev/null || true
echo "packages: the Windows setup installs, starts and uninstalls"

# Debian.
if lintian "$deb" 2>&1 | grep '^E:'; then
  echo "packages: lintian finds errors in $deb" >&2
  exit 1
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "packages: not root, so $deb is not installed here"
  exit 0
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$(realpath "$deb")" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq velmora >/dev/null' EXIT
[[ $(command -v velmora-cli) == /usr/bin/velmora-cli ]]
[[ $(cd / && velmora-cli --version) == "velmora-cli $(dpkg-deb -f "$deb" Version)" ]]
# The completion bash-completion loads for the command by its name.
completion=/usr/share/bash-completion/completions/velmora-cli
[[ $(bash -c "source $completion; COMP_WORDS=(velmora-cli --ke); COMP_CWORD=1; _velmora_cli; echo \${COMPREPLY[*]}") == --kept ]]
echo "packages: $deb is lintian-clean of errors, installs, and velmora-cli runs from PATH"
