#!/usr/bin/env bash
# The window as `cmake --install` puts it, the way a software centre finds
# it: appstreamcli validates the AppStream metadata in the installed tree
# (its launchable desktop entry included), which says in Russian and English
# what the program is and what each screenshot shows, the screenshots being
# the README's pictures; the menu entry and the autostart entry the program
# writes name icons that are installed, under the same id.
#   software_centre.sh build build/corvinet docs
set -euo pipefail
build=$1
program=$2
docs=$(cd "$3" && pwd)
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed (apt-get install appstream)"; exit 77; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cmake --install "$build" --component window --prefix "$root/usr" >"$root/install.log" || { cat "$root/install.log"; exit 1; }
status=0
fail() { echo "FAIL: $*"; status=1; }

metainfo=$(find "$root/usr/share/metainfo" -name '*.metainfo.xml')
[ "$(wc -l <<<"$metainfo")" = 1 ] && [ -n "$metainfo" ] || { echo "FAIL: one metainfo file expected: ${metainfo:-none}"; exit 1; }
id=$(sed -n 's:^ *<id>\(.*\)</id>$:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "$(basename "$metainfo") holds the id $id"

if report=$(appstreamcli validate-tree --no-net "$root" 2>&1); then
  echo "$report"
else
  fail "appstreamcli validate-tree:"
  echo "$report"
fi

# Each text a software centre shows, in both languages.
for element in summary caption; do
  english=$(grep -c "<$element>" "$metainfo" || true)
  russian=$(grep -c "<$element xml:lang=\"ru\">" "$metainfo" || true)
  [ "$english" -gt 0 ] && [ "$english" = "$russian" ] || fail "$english English and $russian Russian <$element>"
done
english=$(grep -c '^ *<p>$' "$metainfo" || true)
russian=$(grep -c '^ *<p xml:lang="ru">$' "$metainfo" || true)
[ "$english" -gt 0 ] && [ "$english" = "$russian" ] || fail "$english English and $russian Russian paragraphs"
images=$(sed -n 's:^ *<image>\(.*\)</image>$:\1:p' "$metainfo")
[ "$(grep -c . <<<"$images")" = "$(grep -c '<screenshot[ >]' "$metainfo")" ] || fail "a screenshot without an image: $images"
for image in $images; do
  [ -f "$docs/$(basename "$image")" ] || fail "the screenshot $image is none of the pictures in docs/"
done

# Icon= of an entry names an installed icon: the scalable one and the sizes.
check_icon() {
  local entry=$1 icon size
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ "$icon" = "$id" ] || fail "$entry: Icon=$icon, not the id $id"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$entry: no scalable icon $icon"
  for size in 16 32 48 256; do
    [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "$entry: no ${size}x$size icon $icon"
  done
}
check_icon "$root/usr/share/applications/$id.desktop"
mkdir "$root/home"
HOME=$root/home XDG_CONFIG_HOME=$root/home/.config timeout 10 "$program" --autostart on </dev/null >"$root/autostart.log" 2>&1 \
  || { cat "$root/autostart.log"; exit 1; }
check_icon "$root/home/.config/autostart/corvinet.desktop"
[ "$status" = 0 ] && echo "ok: $id"
exit "$status"
