# The coverage production (tests/engine/data/coverage-production), built like the sample production:
# its sources with the player's own shader files it uses are staged in one content root, whose
# shaders tools/shaderc compiles; its textures (ImageMagick), soundtrack (sox), camera scene
# (tools/e3dgen) and sync tracks (tools/trackgen) are generated; tools/packer packs it all into
# bin/coverage.dat, which tests/engine/coverage_production_test.cpp plays.
set(coverage_source ${CMAKE_CURRENT_SOURCE_DIR}/engine/data/coverage-production)
set(coverage_stage ${PROJECT_BINARY_DIR}/coverage-content)
set(coverage_gen ${PROJECT_BINARY_DIR}/coverage-gen)
# The player's shader files the production's blocks load by name.
set(coverage_player_shaders
  shaders/default.hlsl shaders/post_common.hlsli
  shaders/posteffects/gamma22.hlsl shaders/posteffects/gamma22.toml
  shaders/posteffects/fxaa.post.hlsl shaders/posteffects/fxaa.post.toml
  shaders/tonemapping.hlsl shaders/tonemapping.toml shaders/streak.hlsl shaders/streak.toml
  shaders/particlesystems/simple_particle.hlsl shaders/particlesystems/simple_particle.toml)

file(GLOB_RECURSE coverage_sources CONFIGURE_DEPENDS ${coverage_source}/*)
set(stage_commands)
set(player_shader_files)
foreach(file IN LISTS coverage_player_shaders)
  list(APPEND player_shader_files ${PROJECT_SOURCE_DIR}/content/${file})
  list(APPEND stage_commands COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/content/${file}
    ${coverage_stage}/${file})
endforeach()
set(coverage_stage_stamp ${PROJECT_BINARY_DIR}/coverage-stage.stamp)
add_custom_command(
  OUTPUT ${coverage_stage_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${coverage_stage}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${coverage_source} ${coverage_stage}
  ${stage_commands}
  COMMAND ${CMAKE_COMMAND} -E touch ${coverage_stage_stamp}
  DEPENDS ${coverage_sources} ${player_shader_files}
  COMMENT "Staging the coverage production"
  VERBATIM)

pumblecrisp_compile_shaders(coverage_shaders
  CONTENT ${coverage_stage}
  OUT ${coverage_gen}
  STATE ${PROJECT_BINARY_DIR}/coverage-shaderc-state
  DEPENDS ${coverage_stage_stamp})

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

pumblecrisp_pack_archive(coverage_archive
  OUTPUT ${PROJECT_BINARY_DIR}/bin/coverage.dat
  DIRS ${coverage_stage} ${coverage_gen}
  DEPENDS ${coverage_stage_stamp} ${coverage_shaders_STAMP} ${coverage_textures} ${coverage_music}
          ${coverage_scene} ${coverage_sync_stamp}
  EXCLUDES .tracks)
