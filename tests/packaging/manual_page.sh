#!/usr/bin/env bash
# The manual page renders without a single warning (lintian's check), and it
# describes every option the program's own --help lists.
#   manual_page.sh build/packaging/corvinet.1 build/corvinet
set -euo pipefail
page=$1
program=$2
command -v man >/dev/null || { echo "man is not installed"; exit 77; }

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) || {
  echo "FAIL: man could not render $page:"
  echo "$warnings"
  exit 1
}
if [ -n "$warnings" ]; then
  echo "FAIL: $page renders with warnings:"
  echo "$warnings"
  exit 1
fi

text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
usage=$(timeout 10 "$program" --help </dev/null 2>&1) || { echo "FAIL: $program --help:"; echo "$usage"; exit 1; }
options=$(grep -o -- '--[a-z][a-z-]*' <<<"$usage" | sort -u)
[ -n "$options" ] || { echo "FAIL: --help lists no options:"; echo "$usage"; exit 1; }
status=0
for option in $options; do
  grep -q -- "$option" <<<"$text" || { echo "FAIL: the manual page does not describe $option"; status=1; }
done
for section in OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
  grep -q "^$section" <<<"$text" || { echo "FAIL: no $section section"; status=1; }
done
exit "$status"
