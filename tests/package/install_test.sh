#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks it with lintian,
# installs it on this machine, runs the installed picmoor (--version and a
# headless session), removes it again and checks that nothing is left.
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION
# Exit code 77 (skipped) where dpkg cannot be used here.
set -euo pipefail
top="$1"
build="$2"
version="$3"

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo -n)
else
  skip "installing a package needs root or sudo without a password"
fi
command -v dpkg-deb >/dev/null && command -v apt-get >/dev/null || skip "dpkg or apt-get is missing"
# One run of this test at a time on a machine, whichever build it comes
# from: each installs and removes the same package.
exec 9>/tmp/picmoor-package-test.lock
flock -w 600 9 || fail "another run of this test holds the machine's lock"
if dpkg-query -W -f='${Status}' picmoor 2>/dev/null | grep -q "installed"; then
  skip "a picmoor package is installed already; this test would replace it"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # the headless session runs from here as root, reading as anyone

deb="$("$top/packaging/make-deb" "$build" "$work")"
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "picmoor_${version}_${arch}.deb" ] || fail "package named $(basename "$deb")"

# Depends comes from the linked libraries.
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libc6 libqt6gui6 libjpeg62-turbo libpng16-16 qt6-qpa-plugins; do
  [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done

# No errors from lintian; its warnings are printed for the log.
lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

# What the package holds, and which of its folders exist before it does.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$')
existed=()
for p in "${paths[@]}"; do [ -e "$p" ] || [ -L "$p" ] && existed+=("$p"); done
for p in "${paths[@]}"; do
  if [ ! -d "$p" ] && { [ -e "$p" ] || [ -L "$p" ]; }; then skip "$p exists without the package"; fi
done

lock=(-o DPkg::Lock::Timeout=300)
removed=0
remove() {
  [ $removed -eq 1 ] && return
  removed=1
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${lock[@]}" picmoor >/dev/null
}
trap 'remove || true; rm -rf "$work"' EXIT
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${lock[@]}" "$deb" >/dev/null \
  || fail "apt-get install of the package"

# The installed program, from the path a user types.
[ "$(command -v picmoor)" = /usr/bin/picmoor ] || fail "picmoor is $(command -v picmoor)"
[ "$(picmoor --version)" = "picmoor $version" ] || fail "--version says $(picmoor --version)"
grep -q "release version=\"$version\"" /usr/share/metainfo/io.github.picmoor.Picmoor.metainfo.xml \
  || fail "the metainfo lacks version $version"

# A headless session: the system-wide example configuration is read beside
# the executable (its masks fill the mask box), the start folder is taken.
mkdir -p "$work/pictures"
answers="$(printf 'wait\ndump\nclose\n' | env -u PICMOOR_CONFIG PICMOOR_DISPLAY=headless \
  XDG_CONFIG_HOME="$work/config" PICMOOR_PROFILE="$work/profile.json" timeout 60 picmoor "$work/pictures")" \
  || fail "the headless session ended with $?"
sed -n 2p <<<"$answers" | sed 's/^ok //' | python3 -c '
import json, sys
dump = json.load(sys.stdin)
assert dump["title"].endswith("\\pictures\\*.*"), dump["title"]
def boxes(w):
    yield w
    for c in w.get("children", []):
        yield from boxes(c)
masks = [w.get("items") for top in dump["windows"] for w in boxes(top) if w.get("id") == 104]
assert masks and "*.webp" in masks[0], masks
' || fail "the session did not start in the folder with the system configuration: $answers"

# The desktop's trigger has taken up the entry's types.
if command -v update-desktop-database >/dev/null; then
  grep -q "inode/directory=.*picmoor.desktop" /usr/share/applications/mimeinfo.cache \
    || fail "mimeinfo.cache does not offer picmoor for folders"
fi

remove
dpkg-query -W -f='${Status}' picmoor 2>/dev/null | grep -q "installed" && fail "still installed after the purge"
for p in "${paths[@]}"; do
  was=0
  for e in "${existed[@]}"; do [ "$e" = "$p" ] && was=1 && break; done
  if [ $was -eq 0 ] && { [ -e "$p" ] || [ -L "$p" ]; }; then fail "left behind: $p"; fi
done
if [ -f /usr/share/applications/mimeinfo.cache ] && grep -q picmoor.desktop /usr/share/applications/mimeinfo.cache; then
  fail "mimeinfo.cache still offers picmoor"
fi
echo "installed, ran and removed picmoor $version"
