# The player's own files that are made (the text font, the particle sprite: cmake/player_files.cmake),
# written below PUMBLECRISP_CONTENT_GEN_DIR so that the bundled production's archive carries them.
pumblecrisp_add_player_files(${PUMBLECRISP_CONTENT_GEN_DIR})
