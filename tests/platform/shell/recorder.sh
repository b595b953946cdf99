#!/bin/sh
# Records how it was started into the file named by $PROBE_OUT.
{
  printf 'self=%s\n' "$0"
  printf 'cwd=%s\n' "$(pwd)"
  printf 'show=%s\n' "${TZV_SHOW_COMMAND-unset}"
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
} > "$PROBE_OUT"
