#!/usr/bin/env bash
# The include order of server/: a folder includes only from itself and from
# the folders on the levels below it, never from its own level or above.
#
#   level 0  base/
#   level 1  product/
#   level 2  catalogue/  pricing/  sources/  stats/
#   level 3  load/  pages/
#   level 4  http/  admin/
#   level 5  commands/
#
# Inside sources/, only the dispatcher (open_source.*) names the backends
# (source_*.h), and no backend includes the dispatcher. No source file lies
# at the top of server/.
#
# Usage: check-includes.sh [ROOT]; prints each wrong include and fails.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

declare -A level=([base]=0 [product]=1 [catalogue]=2 [pricing]=2 [sources]=2 [stats]=2 [load]=3 [pages]=3 [http]=4 [admin]=4
                  [commands]=5)
status=0
wrong() {
  echo "$1: $2" >&2
  status=1
}

for file in server/*.cpp server/*.h; do
  [ -e "$file" ] && wrong "$file" "a source file at the top of server/; it belongs in one of its folders"
done

while IFS= read -r -d '' file; do
  from=${file#server/}
  from=${from%%/*}
  if [ -z "${level[$from]+set}" ]; then
    wrong "$file" "server/$from/ is not in the include order (scripts/check-includes.sh)"
    continue
  fi
  name=$(basename "$file")
  number=0
  while IFS= read -r line; do
    number=$((number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"server/([^\"]*)\" ]] || continue
    target=${BASH_REMATCH[1]}
    to=${target%%/*}
    if [ "$to" = "$target" ] || [ -z "${level[$to]+set}" ]; then
      wrong "$file:$number" "includes server/$target, which is in no folder of the order"
    elif [ "$to" != "$from" ] && [ "${level[$to]}" -ge "${level[$from]}" ]; then
      wrong "$file:$number" "$from/ (level ${level[$from]}) includes server/$target (level ${level[$to]}): includes run only downward"
    elif [ "$from" = sources ] && [ "$to" = sources ]; then
      included=$(basename "$target")
      if [[ $name != open_source.* && $included == open_source.h ]]; then
        wrong "$file:$number" "a source backend includes the dispatcher server/$target"
      elif [[ $name != open_source.* && $name != "${included%.h}".* && $included == source_*.h ]]; then
        wrong "$file:$number" "only the dispatcher (open_source.cpp) names a backend: server/$target"
      fi
    fi
  done < "$file"
done < <(find server -mindepth 2 \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

exit $status
