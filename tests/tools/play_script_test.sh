#!/usr/bin/env bash
# ./scripts/play with a production folder that cannot be played: each mistake ends the script at once
# (before anything is installed or built) with exit code 1 and a line that names it.
set -u
play=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0

expect() {  # expect <text the output must hold> <case> <arguments...>
  local text=$1 what=$2
  shift 2
  output=$("$play" "$@" 2>&1 < /dev/null)
  status=$?
  if [ $status -ne 1 ] || [[ "$output" != *"$text"* ]] || [ "$(printf '%s\n' "$output" | wc -l)" -ne 1 ]; then
    echo "FAILED: $what (status $status): $output"
    failures=$((failures + 1))
  fi
}

expect "play: no such folder: $root/missing" "a missing folder" "$root/missing"
touch "$root/file"
expect "play: not a folder: $root/file" "a file" "$root/file"
mkdir -p "$root/show/shaders"
expect "play: $root/show has no projects/ folder" "no projects/" "$root/show"
mkdir -p "$root/show/projects/old"
touch "$root/show/projects/notes.toml" "$root/show/projects/old/a.proj.toml" "$root/show/projects/.b.proj.toml"
expect "play: $root/show/projects/ has no project file" "no project file directly in projects/" "$root/show"
touch "$root/show/projects/one.proj.toml" "$root/show/projects/two.proj.toml"
expect "play: $root/show/projects/ has 2 project files (one.proj.toml two.proj.toml): keep one" \
  "two project files" "$root/show"
touch "$root/elsewhere.toml"
ln -s "$root/elsewhere.toml" "$root/show/projects/three.proj.toml"
ln -s "$root/nothing.toml" "$root/show/projects/four.proj.toml"
expect "play: $root/show/projects/ has 3 project files (one.proj.toml three.proj.toml two.proj.toml): keep one" \
  "a linked project file counts, a dangling link does not" "$root/show"
expect "play: --loose needs the production's folder" "--loose alone" --loose

[ $failures -eq 0 ] && echo "all cases pass"
exit $failures
