# The content build's steps, shared by the sample production (content/) and by the productions the
# tests carry: shader compilation into a shader cache and the packing of a content archive.

# Compiles every shader entry the content below CONTENT loads (tools/shaderc) into OUT/shaders/cache/
# with OUT/shadermanager.toml, keeping dependency state in STATE (and, when CONTENT is staged, the map of
# its files' sources in ORIGINS: see tools/shaderc/source_origins.h); `target` runs the step. INPUTS are
# the source files the step depends on (besides the includes its depfile names), DEPENDS further
# targets or files to make first. The stamp file is returned in `<target>_STAMP`.
function(pumblecrisp_compile_shaders target)
  cmake_parse_arguments(arg "" "CONTENT;OUT;STATE;ORIGINS" "INPUTS;DEPENDS" ${ARGN})
  set(stamp ${arg_STATE}/shaders.stamp)
  set(depfile ${arg_STATE}/shaders.d)
  set(origins_args)
  if(arg_ORIGINS)
    set(origins_args --origins ${arg_ORIGINS})
  endif()
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND shaderc
      --content ${arg_CONTENT}
      --out ${arg_OUT}
      --state ${arg_STATE}
      --glslang ${GLSLANG_VALIDATOR}
      --jobs 3
      --stamp ${stamp}
      --depfile ${depfile}
      ${origins_args}
    DEPENDS shaderc ${arg_INPUTS} ${arg_DEPENDS}
    DEPFILE ${depfile}
    BYPRODUCTS ${arg_OUT}/shadermanager.toml
    COMMENT "Compiling the shaders of ${arg_CONTENT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
  set(${target}_STAMP ${stamp} PARENT_SCOPE)
endfunction()

# Packs the directories DIRS (a later one overriding an entry of an earlier one) into the archive
# OUTPUT with tools/packer, leaving out files ending in EXCLUDES; `target` (built by default) runs
# the step after DEPENDS.
function(pumblecrisp_pack_archive target)
  cmake_parse_arguments(arg "" "OUTPUT" "DIRS;DEPENDS;EXCLUDES" ${ARGN})
  set(exclude_args)
  foreach(suffix IN LISTS arg_EXCLUDES)
    list(APPEND exclude_args --exclude ${suffix})
  endforeach()
  get_filename_component(output_dir ${arg_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND $<TARGET_FILE:packer> ${exclude_args} ${arg_OUTPUT} ${arg_DIRS}
    DEPENDS packer ${arg_DEPENDS}
    COMMENT "Packing ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()

# A production from its own folder SOURCE, laid out as the archive's entries are, built into the
# archive ARCHIVE: staged with the player's own shader files and its other files
# (cmake/player_files.cmake) below WORK/stage (tools/stager), its shaders compiled into WORK/gen, both packed. Content that other
# steps make can join: the directory GENERATED (its files win over the folder's, the compiled
# shaders over both) once GENERATED_DEPENDS are made; files ending in EXCLUDES stay out of the
# archive. `target` (built by default) runs the steps; `<target>_shaders` is the shader step. The
# same steps build a production for ./scripts/play and the productions the tests play.
function(pumblecrisp_add_production target)
  cmake_parse_arguments(arg "" "SOURCE;ARCHIVE;WORK;GENERATED" "GENERATED_DEPENDS;EXCLUDES" ${ARGN})
  set(stage ${arg_WORK}/stage)
  set(gen ${arg_WORK}/gen)
  set(player_shaders ${PROJECT_SOURCE_DIR}/content/shaders)
  set(stamp ${arg_WORK}/stage.stamp)
  set(origins ${arg_WORK}/stage-origins.txt)
  # Runs at every build (a file added to or removed from the folder counts too); the stamp changes
  # only with the staged files.
  add_custom_target(${target}_stage
    COMMAND stager --player-shaders ${player_shaders} --player-files ${PUMBLECRISP_PLAYER_FILES_LIST}
            --source ${arg_SOURCE} --stage ${stage} --stamp ${stamp} --origins ${origins}
    BYPRODUCTS ${stamp} ${origins}
    COMMENT "Staging the production of ${arg_SOURCE}"
    VERBATIM)
  add_dependencies(${target}_stage player_files)
  pumblecrisp_compile_shaders(${target}_shaders
    CONTENT ${stage}
    OUT ${gen}
    STATE ${arg_WORK}/shaderc-state
    ORIGINS ${origins}
    DEPENDS ${stamp} ${target}_stage)
  pumblecrisp_pack_archive(${target}
    OUTPUT ${arg_ARCHIVE}
    DIRS ${stage} ${arg_GENERATED} ${gen}
    DEPENDS ${stamp} ${${target}_shaders_STAMP} ${target}_stage ${arg_GENERATED_DEPENDS}
    EXCLUDES ${arg_EXCLUDES})
endfunction()
