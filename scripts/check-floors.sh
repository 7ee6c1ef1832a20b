#!/usr/bin/env bash
# Lists every #include in src/ that reaches up to a higher room than the file's
# own. Rooms lower in the list below may include only rooms at or before their
# place. A crossing out of one of the strict rooms fails the check; crossings of
# the other rooms are printed for information.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(platform app cloud transfer sortrules reservations distribution archive update
       orchestration watch collection lan marquee settings ruleeditor panels dialogs
       tools search mainwindow startup)
strict=(platform app cloud transfer)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
is_strict() { local r; for r in "${strict[@]}"; do [ "$r" = "$1" ] && return 0; done; return 1; }
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
failures=0
informational=0
while IFS= read -r line; do
  file=${line%%:*}
  rest=${line#*:}; rest=${rest#*:}
  # Matched in the shell itself: a process per include line made the check
  # take minutes on a busy machine.
  [[ $rest =~ $include_re ]] || continue
  target=${BASH_REMATCH[1]}
  from=${file#src/}; from=${from%%/*}
  to=${target%%/*}
  [ "$to" != "$target" ] || continue           # same-folder include
  [ -n "${rank[$from]:-}" ] && [ -n "${rank[$to]:-}" ] || continue
  if [ "${rank[$to]}" -gt "${rank[$from]}" ]; then
    if is_strict "$from"; then
      echo "UP (not allowed): $file -> $target"
      failures=$((failures + 1))
    else
      echo "up (to mend):     $file -> $target"
      informational=$((informational + 1))
    fi
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src --include='*.h' --include='*.cpp')
echo "floors: $failures crossing(s) out of ${strict[*]}; $informational elsewhere"
[ "$failures" -eq 0 ]
