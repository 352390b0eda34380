#!/usr/bin/env bash
# A production folder staged and packed by the content build's own steps (cmake/content_build.cmake
# in a small project of its own, with the built stager, shaderc and packer): names are taken
# literally, what is not a file is left out with a line naming it, a loop ends, a deleted file
# leaves the archive, and a mistake names the folder's file. One build serves every case.
#
#   production_paths_test.sh CMAKE SOURCE_DIR STAGER SHADERC PACKER
set -u
cmake=$1 source_dir=$2 stager=$3 shaderc=$4 packer=$5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The folder's own name holds glob characters, ';', a space and a non-ASCII letter; the build reaches
# it through a link, as the play command's does.
folder="$root/my show [v2];x ü"
mkdir -p "$folder/projects" "$folder/config" "$folder/data/textures" "$folder/.git" "$root/links"
ln -s "$folder" "$root/links/show"
printf '[settings]\ndemo-name = "paths"\n' > "$folder/projects/the show.proj.toml"
printf 'own camera\n' > "$folder/config/lsystem_cam1.txt"
printf 'semicolon' > "$folder/data/textures/a;b.png"
printf 'glob' > "$folder/data/textures/[v2] *?.png"
printf 'spaces' > "$folder/data/my file ü.txt"
printf 'gone' > "$folder/data/gone.txt"
printf 'tab' > "$folder/data/tab"$'\t'"name"
printf 'latin-1' > "$folder/data/caf"$'\xe9'".txt"
printf 'overlong' > "$folder/data/"$'\xc0\xaf'".txt"
truncate -s 1025M "$folder/data/huge.bin"
long=$(printf 'l%.0s' {1..250})
mkdir -p "$folder/data/$long/$long/$long/$long"
printf 'long' > "$folder/data/$long/$long/$long/$long/$long.txt"
printf 'hidden' > "$folder/.git/config"
printf 'outside' > "$root/outside.txt"
ln -s ../../outside.txt "$folder/data/linked.txt"
ln -s .. "$folder/data/loop"
ln -s / "$folder/data/root"
mkdir -p "$folder/zeta"
printf 'zeta' > "$folder/zeta/z.txt"
ln -s ../zeta "$folder/data/a-link"
ln -s ../zeta "$folder/data/b-link"
ln -s ../config "$folder/data/again"
ln -s missing "$folder/data/nothing"
ln -s /dev/null "$folder/data/null"
mkfifo "$folder/data/fifo"
# Folders nest 64 deep at most: a file 64 folders down is staged, a 65th folder is left out.
deep64=$(printf 'n/%.0s' $(seq 64))
deep65=$(printf 'm/%.0s' $(seq 65))
mkdir -p "$folder/$deep64" "$folder/$deep65"
printf 'deep' > "$folder/${deep64}f.txt"
printf 'deeper' > "$folder/${deep65}g.txt"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$folder/data/socket"

# The player's own files: a shader header, a bundled production's shader (not staged) and two others.
project=$root/project
mkdir -p "$project/content/shaders/demo" "$project/player"
printf '// player\n' > "$project/content/shaders/player.hlsli"
printf '// bundled\n' > "$project/content/shaders/demo/bundled.hlsl"
printf 'player camera\n' > "$project/player/cam1.txt"
printf 'player camera\n' > "$project/player/cam2.txt"
printf 'sprite' > "$project/player/particle1.png"
printf 'config/lsystem_cam1.txt\t%s\nconfig/lsystem_cam2.txt\t%s\ndata/particle1.png\t%s\n' \
  "$project/player/cam1.txt" "$project/player/cam2.txt" "$project/player/particle1.png" > "$project/player-files.txt"
cat > "$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(paths NONE)
foreach(tool stager shaderc packer)
  add_executable(\${tool} IMPORTED)
endforeach()
set_target_properties(stager PROPERTIES IMPORTED_LOCATION "$stager")
set_target_properties(shaderc PROPERTIES IMPORTED_LOCATION "$shaderc")
set_target_properties(packer PROPERTIES IMPORTED_LOCATION "$packer")
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
include("$source_dir/cmake/content_build.cmake")
set(PUMBLECRISP_PLAYER_FILES_LIST "$project/player-files.txt")
add_custom_target(player_files)
pumblecrisp_add_production(show SOURCE "$root/links/show" ARCHIVE "$root/build/show.dat" WORK "$root/build/work")
CMAKE

build() {  # the build's lines in $output, its exit code in $status
  output=$(timeout 120 "$cmake" --build "$root/build" 2>&1)
  status=$?
}
"$cmake" -S "$project" -B "$root/build" -G Ninja > "$root/configure.log" 2>&1 || { cat "$root/configure.log"; exit 1; }
build
[ $status -eq 0 ] || fail "the first build (status $status): $output"

expected_entries=(
  "config/lsystem_cam1.txt"
  "config/lsystem_cam2.txt"
  "data/a-link/z.txt"
  "data/gone.txt"
  "data/linked.txt"
  "data/my file ü.txt"
  "data/particle1.png"
  "data/textures/[v2] *?.png"
  "data/textures/a;b.png"
  "${deep64}f.txt"
  "projects/the show.proj.toml"
  "shadermanager.toml"
  "shaders/player.hlsli"
  "zeta/z.txt"
)
entries() { unzip -Z1 "$root/build/show.dat" | LC_ALL=C sort; }
check_entries() {  # check_entries <case> <entries...>
  local what=$1
  shift
  local want
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$(entries)" == "$want" ] || fail "$what: the archive holds"$'\n'"$(entries)"$'\n'"instead of"$'\n'"$want"
}
check_entries "names taken literally, only files staged" "${expected_entries[@]}"
[ "$(unzip -p "$root/build/show.dat" config/lsystem_cam1.txt)" == "own camera" ] ||
  fail "the folder's file does not win over the player's"
[ "$(unzip -p "$root/build/show.dat" "data/textures/a;b.png")" == "semicolon" ] || fail "a;b.png holds other bytes"

lines=(
  "stage: $folder/data/fifo: a FIFO (named pipe), not a file: left out"
  "stage: $folder/data/socket: a socket, not a file: left out"
  "stage: $folder/data/null: a device, not a file: left out"
  "stage: $folder/data/loop: a link to a folder that holds it, a loop: left out"
  "stage: $folder/data/root: a link to a folder that holds it, a loop: left out"
  "stage: $folder/data/again: a link to a folder staged already as $folder/config: left out"
  "stage: $folder/data/b-link: a link to a folder staged already as $folder/data/a-link: left out"
  "stage: $folder/data/nothing: a link to nothing"
  "stage: $folder/data/tab"$'\t'"name: a name with a line break or tab: left out"
  "stage: $folder/data/caf"$'\xe9'".txt: a name that is not UTF-8: left out"
  "stage: $folder/data/"$'\xc0\xaf'".txt: a name that is not UTF-8: left out"
  "stage: $folder/data/huge.bin: a file larger than 1 GiB: left out"
  "stage: $folder/data/$long/$long/$long/$long/$long.txt: a path longer than 1024 bytes: left out"
  "stage: $folder/${deep65%/}: folders nested deeper than 64: left out"
)
for line in "${lines[@]}"; do
  [[ "$output" == *"$line"* ]] || fail "no line \"$line\" in: $output"
done

# A file deleted from the folder leaves the archive.
rm "$folder/data/gone.txt"
build
[ $status -eq 0 ] || fail "the build after a deletion (status $status): $output"
remaining=()
for entry in "${expected_entries[@]}"; do [ "$entry" == data/gone.txt ] || remaining+=("$entry"); done
check_entries "a deleted file" "${remaining[@]}"

# A file changed to other bytes of the same size is staged anew.
printf 'SPACES' > "$folder/data/my file ü.txt"
build
[ $status -eq 0 ] || fail "the build after an edit (status $status): $output"
[ "$(unzip -p "$root/build/show.dat" "data/my file ü.txt")" == "SPACES" ] ||
  fail "a file edited to the same size keeps its old bytes in the archive"

# A syntax error in a project file names the folder's file, not the staged copy.
printf '[settings\ndemo-name = "paths"\n' > "$folder/projects/the show.proj.toml"
build
[ $status -ne 0 ] || fail "a project file's syntax error builds"
[[ "$output" == *"$folder/projects/the show.proj.toml"* ]] || fail "the syntax error does not name the folder's file: $output"
[[ "$output" != *"$root/build/work/stage/projects"* ]] || fail "the syntax error names the staged copy: $output"
[[ "$output" == *"$folder/projects/the show.proj.toml(1)"* ]] ||
  fail "the syntax error's line does not name the folder's file at the line where it is: $output"

[ $failures -eq 0 ] && echo "all cases pass"
exit $failures
