#!/usr/bin/env bash
# Checks that the sources keep the repository's style and the page's lint rules. Each check is a
# function named check_<what> listed in `checks`; every check runs, and the script fails when any of
# them found something.
set -euo pipefail
cd "$(dirname "$0")/.."

# The C++ in src/, tests/, bench/ and tools/ as .clang-format writes it.
check_cpp_format() {
  find src tests bench tools -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
    sort -z | xargs -0 clang-format --dry-run --Werror
}

# The page's code: ESLint's TypeScript and React-hooks rules, and Prettier's format.
check_ui_lint() {
  (cd ui && npx --no-install eslint .)
}
check_ui_format() {
  (cd ui && npx --no-install prettier --check --log-level warn .)
}

checks=(cpp_format ui_lint ui_format)

failed=()
for check in "${checks[@]}"; do
  echo "== format: $check"
  "check_$check" || failed+=("$check")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "format: ${failed[*]} found code not in the repository's style" >&2
  exit 1
fi
