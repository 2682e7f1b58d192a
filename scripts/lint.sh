#!/usr/bin/env bash
# Checks the tree as CI does: clang-format (the repository's .clang-format) over every tracked
# C and C++ file, and clang-tidy 19 (.clang-tidy) over the product's sources, in parallel.
#   scripts/lint.sh [BUILD_DIR]
# BUILD_DIR (default build) is a configured build of this tree; its compile_commands.json
# tells clang-tidy how each file is compiled. It is configured when it has none, and the
# generated sources the product needs are built. Prints each finding and a summary; the status
# is non-zero when either check found something.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=$(nproc)
status=0

echo "=== clang-format"
mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if clang-format --dry-run -Werror "${sources[@]}"; then
  echo "clang-format: ${#sources[@]} files formatted"
else
  echo "clang-format: files above differ from .clang-format (fix: clang-format -i FILE)"
  status=1
fi

echo "=== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
# The one header made at build time that a product unit includes (the extension's script).
cmake --build "$build" --target tovina-web-extension >/dev/null || exit 1
# The product: shell/src and shell/manifest, without tests, benchmarks, fuzzers, test
# support and the test variants' entry points.
product="^$(pwd)/shell/(src|manifest)/(?!.*/(testing|fake)/)(?!.*(_test|_benchmark|_fuzz|_fuzzer|/dev_main|/failing_context_main|/thread_failure_main|/url_parse_main)\.cpp$).*\.cpp$"
log=$(mktemp)
run-clang-tidy-19 -p "$build" -j "$jobs" -quiet "$product" >"$log" 2>&1
tidy=$?
# Only the findings, each once (a header's shows up in every unit that includes it).
grep -E '^/.*: (warning|error): ' "$log" | sed "s|^$(pwd)/||" | sort -u >"$log.findings"
count=$(wc -l <"$log.findings")
if [ "$tidy" -eq 0 ] && [ "$count" -eq 0 ]; then
  echo "clang-tidy: $(grep -c 'clang-tidy-19 -p' "$log") units, no findings"
else
  cat "$log.findings"
  [ "$count" -eq 0 ] && tail -n 30 "$log"
  echo "clang-tidy: $count findings (checks and the reasons for those turned off: .clang-tidy)"
  status=1
fi
rm -f "$log" "$log.findings"
exit $status
