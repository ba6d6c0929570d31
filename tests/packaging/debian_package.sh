#!/usr/bin/env bash
# cpack -G DEB makes corvinet_VERSION_ARCH.deb holding the program, its
# window, icons, menu entry, units and manual page, with the dependencies
# dpkg-shlibdeps finds, and units that name the packaged program.
#   debian_package.sh build 1.0
# cpack on its own first builds every target of the build folder, tests
# included, which a test must not do while other tests run: here it runs the
# build's install script itself, without that build step, as it would after
# it (the same prefix and DESTDIR).
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" -D CPACK_INSTALL_CMAKE_PROJECTS= \
  -D "CPACK_INSTALL_SCRIPTS=$build/cmake_install.cmake" >"$out/cpack.log" 2>&1 \
  || { cat "$out/cpack.log"; exit 1; }
deb=$out/corvinet_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb; cpack made:"; ls "$out"; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }

[ "$(dpkg-deb -f "$deb" Package)" = corvinet ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in 'libc6 ' 'libcurl[0-9a-z-]* ' 'libsodium[0-9]* ' 'libstdc\+\+6 ' 'libqt6widgets6[a-z]* '; do
  grep -Eq "(^|, )$library" <<<"$depends" || fail "Depends lacks ${library% }"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#')
for path in /usr/bin/corvinet /usr/share/applications/corvinet.desktop \
            /usr/share/icons/hicolor/scalable/apps/corvinet.svg /usr/share/icons/hicolor/48x48/apps/corvinet.png \
            /usr/lib/systemd/user/corvinet.service /usr/lib/systemd/system/corvinet.service \
            /usr/share/man/man1/corvinet.1.gz; do
  grep -qx -- "$path" <<<"$files" || fail "the package lacks $path"
done
module=$(grep -m 1 '/corvinet/libcorvinet-window\.so$' <<<"$files" || true)
[ -n "$module" ] || fail "the package lacks the window module"
# Nothing of the build or the tests comes along, and nothing lands outside /usr.
stray=$(grep -v -e '/$' -e '^/usr/bin/corvinet$' -e '^/usr/share/' -e '^/usr/lib/' <<<"$files" || true)
[ -z "$stray" ] || fail "unexpected files: $stray"

dpkg-deb -x "$deb" "$out/root"
for kind in user system; do
  unit=$out/root/usr/lib/systemd/$kind/corvinet.service
  grep -q '^ExecStart=/usr/bin/corvinet --headless ' "$unit" \
    || fail "the $kind unit does not start /usr/bin/corvinet: $(grep ExecStart "$unit")"
done
gzip -t "$out/root/usr/share/man/man1/corvinet.1.gz" || fail "the manual page is not gzip"

# The packaged program finds its packaged window module: given a display that
# is not there, it loads the module and then says so (status 2), instead of
# saying that the window cannot be loaded (status 1).
mkdir "$out/work"
status_run=0
run=$(cd "$out/work" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65533 HOME="$out/work" \
      XDG_CONFIG_HOME="$out/work" \
      timeout 20 "$out/root/usr/bin/corvinet" --dir "$out/work" 2>&1 </dev/null) || status_run=$?
[ "$status_run" = 2 ] || fail "the packaged program without a display: status $status_run: $run"
grep -q 'cannot load the window' <<<"$run" && fail "the packaged program did not find its window module: $run"
exit "$status"
