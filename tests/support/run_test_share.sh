#!/usr/bin/env bash
# Runs a share of one QtTest executable's test functions, so that a long suite can be split
# into several CTest entries that run at the same time (tests/CMakeLists.txt names them):
#   run_test_share.sh EXECUTABLE only NAME...   the test functions named, in that order
#   run_test_share.sh EXECUTABLE rest NAME...   every test function but those named
# Every name must be a test function of the executable, so that a renamed or removed one
# fails here rather than leaves its share to run something else; a share with no function
# left fails too (the executable would run them all).
set -euo pipefail

executable=$1
mode=$2
shift 2

listing=$("$executable" -functions)
functions=()
while IFS= read -r line; do
    [[ -n "$line" ]] && functions+=("${line%()}")
done <<<"$listing"

declare -A named=()
for name in "$@"; do
    known=0
    for function in "${functions[@]}"; do
        [[ "$function" == "$name" ]] && known=1
    done
    if ((!known)); then
        echo "run_test_share: $name is not a test function of $executable" >&2
        exit 1
    fi
    named[$name]=1
done

selected=()
case "$mode" in
only) selected=("$@") ;;
rest)
    for function in "${functions[@]}"; do
        [[ -z "${named[$function]:-}" ]] && selected+=("$function")
    done
    ;;
*)
    echo "run_test_share: unknown mode '$mode' (only or rest)" >&2
    exit 1
    ;;
esac
if ((${#selected[@]} == 0)); then
    echo "run_test_share: no test function left for this share of $executable" >&2
    exit 1
fi
exec "$executable" "${selected[@]}"
