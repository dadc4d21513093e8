#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR over its committed seeds
# (tests/fuzz/corpus/<name>), passing the remaining arguments to libFuzzer.
# Inputs a run discovers go to BUILD_DIR/corpus/<name>, or with --fresh to a
# scratch folder that is removed afterwards. With --fresh (CI), a target whose
# inputs are slow bounds its own run: tests/fuzz/<name>.ci-options holds
# libFuzzer flags given after the others, which win. Stops at the first
# target that fails and shows the end of its output (the fault and the input
# that caused it).
set -euo pipefail

build_dir=$1
shift
fresh=no
if [ "${1:-}" = "--fresh" ]; then
  fresh=yes
  shift
fi

seeds=tests/fuzz/corpus
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

targets=("$build_dir"/tests/fuzz/*_fuzz)
if [ ! -x "${targets[0]}" ]; then
  echo "fuzz: no fuzz targets in $build_dir/tests/fuzz" >&2
  exit 1
fi

for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [ "$fresh" = yes ]; then
    found="$logs/$name.corpus"
  else
    found="$build_dir/corpus/$name"
  fi
  mkdir -p "$found"
  own=()
  if [ "$fresh" = yes ] && [ -f "tests/fuzz/$name.ci-options" ]; then
    read -r -a own <"tests/fuzz/$name.ci-options"
  fi
  started=$SECONDS
  if ! "$target" "$@" -timeout=10 "${own[@]}" -artifact_prefix="$build_dir/$name-" "$found" "$seeds/$name" \
      >"$logs/$name.log" 2>&1; then
    tail -n 60 "$logs/$name.log"
    echo "fuzz: $name failed; the input that caused it is in $build_dir/$name-*" >&2
    exit 1
  fi
  runs=$(grep -o 'Done [0-9]* runs' "$logs/$name.log" | tail -n 1 | grep -o '[0-9]*' || true)
  echo "fuzz: $name: ${runs:-?} runs, no fault ($((SECONDS - started)) s)"
done
echo "fuzz: every target ran without a fault"
