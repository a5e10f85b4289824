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
  set(src "${DIDIEDITOR_ARTWORK_DIR}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/didieditor-artwork")
  set(args "")
  set(items ${DIDIEDITOR_ARTWORK})
  list(LENGTH items count)
  set(i 0)
  while(i LESS count)
    list(GET items ${i} kind)
    math(EXPR i "${i} + 1")
    list(GET items ${i} id)
    math(EXPR i "${i} + 1")
    list(GET items ${i} svg)
    math(EXPR i "${i} + 1")
    get_filename_component(stem "${svg}" NAME_WE)
    if(kind STREQUAL "BITMAP")
      dezodu_render_svg("${out}/${stem}.bmp" "${src}/${svg}")
      list(APPEND args BITMAP ${id} "${out}/${stem}.bmp")
    elseif(kind STREQUAL "ICON")
      dezodu_render_svg("${out}/${stem}.png" "${src}/${svg}")
      list(APPEND args DATA 3 ${id} "${out}/${stem}.png")
    else()
      message(FATAL_ERROR "didieditor_artwork_resources: unknown kind ${kind}")
    endif()
  endwhile()
  list(APPEND args STRINGS "${src}/strings.txt")
  set(${var} ${args} PARENT_SCOPE)
endfunction()
