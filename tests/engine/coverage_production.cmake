# The coverage production (tests/engine/data/coverage-production), built as ./scripts/play builds a
# production folder: staged with the player's own shader files, whose shaders tools/shaderc
# compiles; its textures (ImageMagick), soundtrack (sox), camera scene (tools/e3dgen) and sync tracks
# (tools/trackgen) are generated beside it; tools/packer packs it all into bin/coverage.dat, which
# tests/engine/coverage_production_test.cpp plays.
set(coverage_source ${CMAKE_CURRENT_SOURCE_DIR}/engine/data/coverage-production)
set(coverage_gen ${PROJECT_BINARY_DIR}/coverage-gen)

# Textures of a few texels: a 4 x 1 strip (red, green, blue, white) and a 2 x 1 pair (black, white).
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)
set(coverage_textures ${coverage_gen}/data/textures/strip.png ${coverage_gen}/data/textures/pair.png)
add_custom_command(
  OUTPUT ${coverage_textures}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${coverage_gen}/data/textures
  COMMAND ${IMAGEMAGICK_CONVERT} -size 1x1 "xc:#ff0000" "xc:#00ff00" "xc:#0000ff" "xc:#ffffff" +append
          -define png:exclude-chunks=date,time -strip PNG24:${coverage_gen}/data/textures/strip.png
  COMMAND ${IMAGEMAGICK_CONVERT} -size 1x1 "xc:#000000" "xc:#ffffff" +append
          -define png:exclude-chunks=date,time -strip PNG24:${coverage_gen}/data/textures/pair.png
  COMMENT "Making the coverage production's textures"
  VERBATIM)

# 27 s of a quiet 440 Hz tone, 48 kHz mono FLAC.
find_program(SOX_PROGRAM sox REQUIRED)
set(coverage_music ${coverage_gen}/data/music/coverage.flac)
add_custom_command(
  OUTPUT ${coverage_music}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${coverage_gen}/data/music
  COMMAND ${SOX_PROGRAM} -q -n -r 48000 -c 1 -b 16 ${coverage_music} synth 27 sine 440 gain -12 fade 0.05 27 0.5
  COMMENT "Making the coverage production's soundtrack"
  VERBATIM)

set(coverage_scene ${coverage_gen}/data/scenes/camera-cuts.e3d)
add_custom_command(
  OUTPUT ${coverage_scene}
  COMMAND e3dgen ${coverage_gen} camera-cuts
  DEPENDS e3dgen
  COMMENT "Writing the coverage production's camera scene"
  VERBATIM)

set(coverage_sync_stamp ${PROJECT_BINARY_DIR}/coverage-trackgen.stamp)
add_custom_command(
  OUTPUT ${coverage_sync_stamp}
  COMMAND trackgen ${coverage_source}/sync/coverage.tracks ${coverage_gen}
  COMMAND ${CMAKE_COMMAND} -E touch ${coverage_sync_stamp}
  DEPENDS trackgen ${coverage_source}/sync/coverage.tracks
  COMMENT "Writing the coverage production's sync tracks"
  VERBATIM)

pumblecrisp_add_production(coverage_archive SOURCE ${coverage_source}
  ARCHIVE ${PROJECT_BINARY_DIR}/bin/coverage.dat WORK ${PROJECT_BINARY_DIR}/coverage-production
  GENERATED ${coverage_gen}
  GENERATED_DEPENDS ${coverage_textures} ${coverage_music} ${coverage_scene} ${coverage_sync_stamp}
  EXCLUDES .tracks)
