#!/bin/sh
# Fails when clang-format would change any C++ source of the project, naming each such file:
# format_check.sh CLANG_FORMAT PROJECT_DIR. `clang-format -i FILE` mends one.
set -eu
clang_format=$1
cd "$2"
files=$(find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | sort)
# One run over every file; its warnings name each file and line it would change.
if ! report=$(echo "$files" | xargs "$clang_format" --dry-run -Werror 2>&1); then
    echo "not formatted as .clang-format says (run clang-format -i on them):" >&2
    echo "$report" | sed -nE 's/^([^:]+):[0-9]+:[0-9]+: error: .*/  \1/p' | sort -u >&2
    exit 1
fi
echo "$(echo "$files" | wc -l) sources match .clang-format"
