#!/usr/bin/env bash
# Builds the Debian packages and checks them:
#   scripts/package.sh [BUILD_DIR]     (default build/, shared with scripts/test.sh)
# - desktop-file-validate on the desktop entry, appstreamcli validate on the AppStream
#   metadata,
# - cpack -G DEB: corvane (the client) and corvane-tools (simulator and tools), their
#   dependencies found by dpkg-shlibdeps,
# - the whole control data of each package, then lintian --pedantic on it (every tag is
#   shown; an error fails the script).
# The packages are left in BUILD_DIR (corvane_VERSION_amd64.deb, corvane-tools_...).
# Run as root on a fresh Debian machine (packages are installed with apt-get).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
umask 022

dir="${1:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j2

desktop-file-validate data/desktop/org.corvane.Corvane.desktop
appstreamcli validate --no-net "$dir/desktop/org.corvane.Corvane.metainfo.xml"

rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB)
shopt -s nullglob
debs=("$dir"/*.deb)
[ ${#debs[@]} -gt 0 ] || { echo "no package was built" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "== $deb"
  dpkg-deb --info "$deb"
  lintian --pedantic --display-info --fail-on error --tag-display-limit 0 "$deb"
done
echo "Packages: ${debs[*]}"
