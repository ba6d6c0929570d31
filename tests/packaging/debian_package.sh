#!/usr/bin/env bash
# cpack -G DEB makes two packages from the build: corvinet_VERSION_ARCH.deb,
# the program, its units and their maintainer scripts, manual page and
# example settings, without any Qt dependency; and
# corvinet-window_VERSION_ARCH.deb, the window module, icons, menu entry and
# software-centre entry under the application id, depending on corvinet of
# the same version. Both carry the dependencies dpkg-shlibdeps finds, units
# that name the packaged program and the MIT terms, and lintian finds no
# error or warning in them (when lintian is installed); a Release build's
# program and window module are hardened.
#   debian_package.sh build 1.0 example.corvinet.corvinet
# cpack takes the build as it is (the build folder skips the build step of
# installing), so it builds nothing while other tests run.
set -euo pipefail
build=$1
version=$2
app_id=$3
sources=$(cd "$(dirname "$0")/../.." && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out") >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$out/corvinet_${version}_$arch.deb
window_deb=$out/corvinet-window_${version}_$arch.deb
for package in "$deb" "$window_deb"; do
  [ -f "$package" ] || { echo "FAIL: no $package; cpack made:"; ls "$out"; exit 1; }
done

status=0
fail() { echo "FAIL: $*"; status=1; }

[ "$(dpkg-deb -f "$deb" Package)" = corvinet ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$window_deb" Package)" = corvinet-window ] || fail "package name $(dpkg-deb -f "$window_deb" Package)"
for package in "$deb" "$window_deb"; do
  [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$package" Version)"
done

# The program's package brings nothing of a desktop, not even as a
# recommendation; the window comes only when asked for.
depends=$(dpkg-deb -f "$deb" Depends)
echo "corvinet Depends: $depends"
for library in 'libc6 ' 'libcurl[0-9a-z-]* ' 'libsodium[0-9]* ' 'init-system-helpers '; do
  grep -Eq "(^|, )$library" <<<"$depends" || fail "corvinet's Depends lacks ${library% }"
done
for field in Depends Pre-Depends Recommends; do
  value=$(dpkg-deb -f "$deb" "$field")
  grep -Eiq 'qt|libgl|mesa|x11|libxcb|wayland|libdrm|corvinet-window' <<<"$value" \
    && fail "corvinet's $field names a desktop library: $value"
done
[ "$(dpkg-deb -f "$deb" Suggests)" = corvinet-window ] || fail "corvinet suggests $(dpkg-deb -f "$deb" Suggests)"
window_depends=$(dpkg-deb -f "$window_deb" Depends)
echo "corvinet-window Depends: $window_depends"
grep -Eq "(^|, )corvinet \(= $version\)" <<<"$window_depends" || fail "corvinet-window does not depend on corvinet (= $version)"
grep -Eq '(^|, )libqt6widgets6[a-z]* ' <<<"$window_depends" || fail "corvinet-window's Depends lacks Qt Widgets"

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')
window_files=$(dpkg-deb -c "$window_deb" | awk '{print $6}' | sed 's#^\./#/#')
for path in /usr/bin/corvinet /usr/lib/systemd/user/corvinet.service /usr/lib/systemd/system/corvinet.service \
            /usr/lib/systemd/system/corvinet@.service /usr/share/man/man1/corvinet.1.gz \
            /usr/share/doc/corvinet/copyright /usr/share/doc/corvinet/changelog.gz \
            /usr/share/doc/corvinet/examples/config.ini; do
  grep -qx -- "$path" <<<"$files" || fail "corvinet lacks $path"
done
for path in "/usr/share/applications/$app_id.desktop" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
            "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/metainfo/$app_id.metainfo.xml" \
            /usr/share/doc/corvinet-window/copyright /usr/share/doc/corvinet-window/changelog.gz \
            /usr/share/lintian/overrides/corvinet-window; do
  grep -qx -- "$path" <<<"$window_files" || fail "corvinet-window lacks $path"
done
module=$(grep -m 1 '/corvinet/modules/libcorvinet-window\.so$' <<<"$window_files" || true)
[ -n "$module" ] || fail "corvinet-window lacks the window module"
grep -q 'libcorvinet-window\.so$' <<<"$files" && fail "corvinet holds the window module"
# Nothing of the build or the tests comes along, and nothing lands outside /usr.
stray=$(grep -v -e '/$' -e '^/usr/bin/corvinet$' -e '^/usr/share/' -e '^/usr/lib/' <<<"$files$window_files" || true)
[ -z "$stray" ] || fail "unexpected files: $stray"

dpkg-deb -x "$deb" "$out/root"
for unit in user/corvinet.service system/corvinet.service system/corvinet@.service; do
  grep -q '^ExecStart=/usr/bin/corvinet --headless ' "$out/root/usr/lib/systemd/$unit" \
    || fail "$unit does not start /usr/bin/corvinet: $(grep ExecStart "$out/root/usr/lib/systemd/$unit")"
done
gzip -t "$out/root/usr/share/man/man1/corvinet.1.gz" || fail "the manual page is not gzip"
grep -qx 'License: MIT' "$out/root/usr/share/doc/corvinet/copyright" || fail "the copyright file names no MIT licence"
grep -q 'Permission is hereby granted' "$out/root/usr/share/doc/corvinet/copyright" || fail "the copyright file lacks the terms"

# The maintainer scripts go in as they are written, executable; the window
# package needs none.
dpkg-deb -e "$deb" "$out/control"
for script in postinst prerm postrm; do
  cmp -s "$sources/res/debian/$script" "$out/control/$script" || fail "corvinet's $script is not res/debian/$script"
  [ "$(stat -c %a "$out/control/$script")" = 755 ] || fail "corvinet's $script has mode $(stat -c %a "$out/control/$script")"
done
dpkg-deb -e "$window_deb" "$out/window-control"
scripts=$(ls "$out/window-control" | grep -Evx 'control|md5sums' || true)
[ -z "$scripts" ] || fail "corvinet-window has maintainer scripts: $scripts"

# The program alone, asked for its window, names the package that has it.
mkdir "$out/work"
status_run=0
run=$(cd "$out/work" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65533 HOME="$out/work" \
      XDG_CONFIG_HOME="$out/work" timeout 20 "$out/root/usr/bin/corvinet" --dir "$out/work" 2>&1 </dev/null) \
  || status_run=$?
[ "$status_run" = 2 ] || fail "the program without its window package: status $status_run: $run"
grep -q 'install the package corvinet-window' <<<"$run" || fail "the program without its window package: $run"

# With both, the packaged program finds its packaged window module: given a
# display that is not there, it loads the module and then says so (status
# 2), instead of saying that the window cannot be loaded (status 1).
dpkg-deb -x "$window_deb" "$out/root"
status_run=0
run=$(cd "$out/work" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65533 HOME="$out/work" \
      XDG_CONFIG_HOME="$out/work" timeout 20 "$out/root/usr/bin/corvinet" --dir "$out/work" 2>&1 </dev/null) \
  || status_run=$?
[ "$status_run" = 2 ] || fail "the packaged program without a display: status $status_run: $run"
grep -q -e 'cannot load the window' -e 'corvinet-window' <<<"$run" && fail "the packaged program did not find its window module: $run"

# Debian's hardening, as hardening-check sees it in the program and the
# module of a Release build (its control-flow line is not asked for).
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$build_type" != Release ]; then
  echo "a $build_type build: the hardening of Release builds is not checked"
elif command -v hardening-check >/dev/null; then
  for binary in "$out/root/usr/bin/corvinet" "$out/root$module"; do
    report=$(hardening-check --nocfprotection "$binary" 2>&1) || fail "hardening-check $binary: $report"
  done
else
  echo "hardening-check is not installed: the hardening is not checked"
fi

# No error and no warning from lintian, in either package.
if command -v lintian >/dev/null; then
  report=$(lintian --no-cfg --fail-on none "$deb" "$window_deb" 2>&1 || true)
  echo "$report"
  grep -E '^[EW]: ' <<<"$report" && fail "lintian found errors or warnings"
else
  echo "lintian is not installed: the packages are not checked with it"
fi
exit "$status"
