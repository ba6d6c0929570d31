# shellcheck shell=bash
# Sourced: a unit's Exec line split into words as systemd splits it (quotes
# and backslashes), with a word that is $MAINPID alone replaced by the PID
# given, as systemd does; the words go into the array exec_words. Nothing of
# the line is run by a shell here.
#   unit_exec_words UNIT_FILE ExecReload PID
unit_exec_words() {
  local line
  line=$(sed -n "s/^$2=//p" "$1" | head -n 1)
  exec_words=()
  [ -n "$line" ] || { echo "$1 has no $2 line" >&2; return 1; }
  mapfile -d '' exec_words < <(xargs printf '%s\0' <<<"$line")
  local i
  for i in "${!exec_words[@]}"; do
    # shellcheck disable=SC2016 # the word as the unit has it
    [ "${exec_words[i]}" = '$MAINPID' ] && exec_words[i]=$3
  done
  return 0
}
