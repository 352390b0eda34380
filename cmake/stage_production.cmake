# Stages a production's content root (cmake -P): the player's own shader files (PLAYER_SHADERS, the
# bundled content's shaders/ without the bundled production's shaders in shaders/demo/; its headers
# stay, since the intro block's shader includes one) as shaders/, the player's other files listed in
# PLAYER_FILES when given ("<entry>\t<file>" a line: cmake/player_files.cmake), then every file of the
# production's folder SOURCE at its own path, replacing a player's file of the same path.
# STAGE ends up holding exactly these files. A file is copied only when its bytes differ from the
# staged one, so the shader step, which goes by modification times, recompiles only what changed;
# STAMP is touched only when a file was copied or removed, so the steps after it run only then.
# Files and folders whose names begin with '.' (a version control folder, an editor's swap file) are
# not content and are left out. ORIGINS, when given, receives the source of every staged file
# ("<staged path>\t<source path>" a line), for the shader step's messages and times; it is rewritten
# only when it changes.
foreach(variable PLAYER_SHADERS SOURCE STAGE STAMP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "stage_production.cmake needs -D${variable}=...")
  endif()
endforeach()

set(hidden_regex "(^|/)\\.")
set(wanted)

file(GLOB_RECURSE player_files FOLLOW_SYMLINKS RELATIVE ${PLAYER_SHADERS} ${PLAYER_SHADERS}/*)
list(FILTER player_files EXCLUDE REGEX "^demo/.*[^i]$")
list(FILTER player_files EXCLUDE REGEX "${hidden_regex}")
foreach(file IN LISTS player_files)
  set("source_of_shaders/${file}" ${PLAYER_SHADERS}/${file})
  list(APPEND wanted shaders/${file})
endforeach()

if(DEFINED PLAYER_FILES)
  file(STRINGS ${PLAYER_FILES} player_lines)
  foreach(line IN LISTS player_lines)
    string(FIND "${line}" "\t" tab)
    string(SUBSTRING "${line}" 0 ${tab} entry)
    math(EXPR after "${tab} + 1")
    string(SUBSTRING "${line}" ${after} -1 file)
    if(EXISTS ${file})
      set("source_of_${entry}" ${file})
      list(APPEND wanted ${entry})
    endif()
  endforeach()
endif()

file(GLOB_RECURSE own_files FOLLOW_SYMLINKS RELATIVE ${SOURCE} ${SOURCE}/*)
list(FILTER own_files EXCLUDE REGEX "${hidden_regex}")
foreach(file IN LISTS own_files)
  set("source_of_${file}" ${SOURCE}/${file})
  list(APPEND wanted ${file})
endforeach()
list(REMOVE_DUPLICATES wanted)

set(changed FALSE)
foreach(file IN LISTS wanted)
  set(staged ${STAGE}/${file})
  if(EXISTS ${staged})
    file(SHA256 "${source_of_${file}}" source_hash)
    file(SHA256 ${staged} staged_hash)
    if(source_hash STREQUAL staged_hash)
      continue()
    endif()
  endif()
  get_filename_component(directory ${staged} DIRECTORY)
  file(MAKE_DIRECTORY ${directory})
  file(COPY_FILE "${source_of_${file}}" ${staged})
  set(changed TRUE)
endforeach()

file(GLOB_RECURSE staged_files RELATIVE ${STAGE} ${STAGE}/*)
foreach(file IN LISTS staged_files)
  list(FIND wanted ${file} index)
  if(index EQUAL -1)
    file(REMOVE ${STAGE}/${file})
    set(changed TRUE)
  endif()
endforeach()

if(DEFINED ORIGINS)
  set(origins "")
  foreach(file IN LISTS wanted)
    string(APPEND origins "${file}\t${source_of_${file}}\n")
  endforeach()
  set(old_origins "")
  if(EXISTS ${ORIGINS})
    file(READ ${ORIGINS} old_origins)
  endif()
  if(NOT old_origins STREQUAL origins)
    file(WRITE ${ORIGINS} "${origins}")
  endif()
endif()

if(changed OR NOT EXISTS ${STAMP})
  file(TOUCH ${STAMP})
endif()
