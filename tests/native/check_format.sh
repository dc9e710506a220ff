#!/usr/bin/env bash
# Every C and C++ source of the project is formatted with the committed
# .clang-format.
#   check_format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' '*.cc' 2>/dev/null ||
                     find common engine fixer tools tests fuzz bench include samples \
                          -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.cc')
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted"
