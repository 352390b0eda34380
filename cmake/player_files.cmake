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

function(pumblecrisp_add_player_files gen)
  set(list "")
  foreach(camera 1 2 3 4)
    string(APPEND list "config/lsystem_cam${camera}.txt\t${PROJECT_SOURCE_DIR}/content/config/lsystem_cam${camera}.txt\n")
  endforeach()
  set(outputs)

  find_file(PUMBLECRISP_TEXT_TTF DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
  if(PUMBLECRISP_TEXT_TTF)
    set(text_font ${gen}/data/fonts/gantrybolt.msdf)
    add_custom_command(
      OUTPUT ${text_font}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/data/fonts
      COMMAND fontgen ${PUMBLECRISP_TEXT_TTF} ${text_font} 48
      DEPENDS fontgen ${PUMBLECRISP_TEXT_TTF}
      COMMENT "Writing the text font"
      VERBATIM)
    list(APPEND outputs ${text_font})
    string(APPEND list "data/fonts/gantrybolt.msdf\t${text_font}\n")
  else()
    message(WARNING "DejaVuSans-Bold.ttf missing (scripts/install-deps): productions carry no text font")
  endif()

  find_program(IMAGEMAGICK_CONVERT convert)
  if(IMAGEMAGICK_CONVERT)
    # A soft round spot, white in the middle and black at the rim.
    set(particle_sprite ${gen}/data/particle1.png)
    add_custom_command(
      OUTPUT ${particle_sprite}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}/data
      COMMAND ${IMAGEMAGICK_CONVERT} -size 64x64 radial-gradient:white-black -evaluate pow 2.2 -colorspace gray
              -type TrueColor -define png:exclude-chunks=date,time -strip PNG24:${particle_sprite}
      COMMENT "Making the particle sprite"
      VERBATIM)
    list(APPEND outputs ${particle_sprite})
    string(APPEND list "data/particle1.png\t${particle_sprite}\n")
  else()
    message(WARNING "ImageMagick's convert missing (scripts/install-deps): productions carry no particle sprite")
  endif()

  file(CONFIGURE OUTPUT ${PUMBLECRISP_PLAYER_FILES_LIST} CONTENT "${list}" @ONLY)
  add_custom_target(player_files DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY PUMBLECRISP_CONTENT_DEPENDS ${outputs})
endfunction()
