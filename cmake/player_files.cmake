# The player's own files that its block classes read by a fixed name, besides its shader files:
# every production gets them (a production folder's file of the same path wins).
#   config/lsystem_cam1.txt .. 4   "lsystem": its four cameras' scripts (content/config/)
#   data/fonts/gantrybolt.msdf     "sdf-text": the text font, written by tools/fontgen from Debian's
#                                  DejaVu Sans Bold (fonts-dejavu-core)
#   data/particle1.png             "particlesystem": the sprite, made by ImageMagick
# pumblecrisp_add_player_files(GEN) writes the made ones below GEN; the target `player_files` makes
# them, and ${PROJECT_BINARY_DIR}/player-files.txt lists every one ("<entry>\t<file>" a line) for
# the staging of a production folder. The made files also join the content archive's dependencies.
set(PUMBLECRISP_PLAYER_FILES_LIST ${PROJECT_BINARY_DIR}/player-files.txt)

# One made file of pumblecrisp_add_player_files: the entry ENTRY, written below GEN by COMMAND (which
# reads DEPENDS), joins the targets' outputs and the list.
function(pumblecrisp_make_player_file gen entry comment)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "COMMAND;DEPENDS")
  set(file ${gen}/${entry})
  get_filename_component(directory ${file} DIRECTORY)
  add_custom_command(
    OUTPUT ${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${arg_COMMAND}
    DEPENDS ${arg_DEPENDS}
    COMMENT "${comment}"
    VERBATIM)
  set(outputs ${outputs} ${file} PARENT_SCOPE)
  set(list "${list}${entry}\t${file}\n" PARENT_SCOPE)
endfunction()

function(pumblecrisp_add_player_files gen)
  set(list "")
  foreach(camera 1 2 3 4)
    string(APPEND list "config/lsystem_cam${camera}.txt\t${PROJECT_SOURCE_DIR}/content/config/lsystem_cam${camera}.txt\n")
  endforeach()
  set(outputs)

  find_file(PUMBLECRISP_TEXT_TTF DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
  if(PUMBLECRISP_TEXT_TTF)
    pumblecrisp_make_player_file(${gen} data/fonts/gantrybolt.msdf "Writing the text font"
      COMMAND fontgen ${PUMBLECRISP_TEXT_TTF} ${gen}/data/fonts/gantrybolt.msdf 48
      DEPENDS fontgen ${PUMBLECRISP_TEXT_TTF})
  else()
    message(WARNING "DejaVuSans-Bold.ttf missing (scripts/install-deps): productions carry no text font")
  endif()

  find_program(IMAGEMAGICK_CONVERT convert)
  if(IMAGEMAGICK_CONVERT)
    # A soft round spot, white in the middle and black at the rim.
    pumblecrisp_make_player_file(${gen} data/particle1.png "Making the particle sprite"
      COMMAND ${IMAGEMAGICK_CONVERT} -size 64x64 radial-gradient:white-black -evaluate pow 2.2 -colorspace gray
              -type TrueColor -define png:exclude-chunks=date,time -strip PNG24:${gen}/data/particle1.png)
  else()
    message(WARNING "ImageMagick's convert missing (scripts/install-deps): productions carry no particle sprite")
  endif()

  file(CONFIGURE OUTPUT ${PUMBLECRISP_PLAYER_FILES_LIST} CONTENT "${list}" @ONLY)
  add_custom_target(player_files DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY PUMBLECRISP_CONTENT_DEPENDS ${outputs})
endfunction()
