#!/usr/bin/env bash
# Fails when a C or C++ source of the project differs from what clang-format makes of it with .clang-format.
# With --fix it formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
if [ "${1:-}" = "--fix" ]; then
    mode=(-i)
fi
git ls-files -z --cached --others --exclude-standard -- 'src/*' 'tests/*' 'bench/*' 'plugins/*' |
    grep -zE '\.(c|cpp|h)$' |
    xargs -0 -r clang-format --style=file "${mode[@]}"
