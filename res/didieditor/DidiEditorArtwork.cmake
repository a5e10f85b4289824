# The track editor's artwork: our own SVG pictures in this folder, rendered at build time,
# and the strings that go with them (docs/visual-style.md, "The track editor").
#
# didieditor_artwork_resources(<var>)
#   Renders every picture into the calling folder's build folder and sets <var> to the
#   arguments of dezodu_add_resources that embed them with the strings:
#     didieditor_artwork_resources(art)
#     dezodu_add_resources(didieditor ${art} ...)
include_guard(GLOBAL)

set(DIDIEDITOR_ARTWORK_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Kind, id and source of each picture (kinds as in DezoduArtwork.cmake).
set(DIDIEDITOR_ARTWORK
  BITMAP 202 bitmap202.svg
  BITMAP 203 bitmap203.svg
  BITMAP 204 bitmap204.svg
  BITMAP 205 bitmap205.svg
  BITMAP 207 bitmap207.svg
  BITMAP 208 bitmap208.svg
  BITMAP 209 bitmap209.svg
  BITMAP 210 bitmap210.svg
  BITMAP 211 bitmap211.svg
  BITMAP 213 bitmap213.svg
  BITMAP 214 bitmap214.svg
  BITMAP 217 bitmap217.svg
  ICON 128 icon128.svg)

function(didieditor_artwork_resources var)
  dezodu_artwork_resources(art "${DIDIEDITOR_ARTWORK_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/didieditor-artwork" ${DIDIEDITOR_ARTWORK})
  set(${var} ${art} PARENT_SCOPE)
endfunction()
