# The artwork of the main program's dialogs: our own SVG pictures in this folder, rendered at
# build time, and the strings that go with them. docs/visual-style.md describes the style and
# lists every picture.
#
# dezodu_app_artwork_resources(<var>)
#   Renders every picture into the calling folder's build folder and sets <var> to the
#   arguments of dezodu_add_resources that embed them with the strings:
#     dezodu_app_artwork_resources(art)
#     dezodu_add_resources(dezodu ${art} STRINGS strings.txt ...)
#   (dezodu_add_resources makes one table per target: call it once, with everything.)
# dezodu_app_artwork(<target>)
#   The same for a target that has no other resources: embeds the artwork and the strings.
include_guard(GLOBAL)

set(DEZODU_APP_ARTWORK_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Kind, id and source of each picture; the file is named by its kind and id.
#   BITMAP: RT_BITMAP, a 24-bit BMP with the key colour 0xFF00FF where the SVG is transparent
#   PNG:    type "PNG", with its alpha
#   ICON:   RT_ICON (3), a PNG with its alpha, for LoadIcon
set(DEZODU_APP_ARTWORK
  BITMAP 145 bitmap145.svg
  BITMAP 146 bitmap146.svg
  BITMAP 188 bitmap188.svg
  BITMAP 189 bitmap189.svg
  BITMAP 193 bitmap193.svg
  BITMAP 202 bitmap202.svg
  BITMAP 216 bitmap216.svg
  BITMAP 218 bitmap218.svg
  BITMAP 219 bitmap219.svg
  ICON 204 icon204.svg
  PNG 236 png236.svg
  PNG 238 png238.svg
  PNG 239 png239.svg
  PNG 240 png240.svg
  PNG 241 png241.svg
  PNG 242 png242.svg
  BITMAP 209 bitmap209.svg
  BITMAP 214 bitmap214.svg
  BITMAP 220 bitmap220.svg
  BITMAP 233 bitmap233.svg
  BITMAP 234 bitmap234.svg
  BITMAP 235 bitmap235.svg
  BITMAP 236 bitmap236.svg
  BITMAP 237 bitmap237.svg
  PNG 252 png252.svg
  # The main window: its frame in pieces (bitmap parts and PNG layers of one picture), its
  # button strips and the notification-area icons of its states.
  BITMAP 221 bitmap221.svg
  BITMAP 222 bitmap222.svg
  BITMAP 224 bitmap224.svg
  BITMAP 225 bitmap225.svg
  BITMAP 226 bitmap226.svg
  BITMAP 227 bitmap227.svg
  BITMAP 228 bitmap228.svg
  BITMAP 229 bitmap229.svg
  BITMAP 242 bitmap242.svg
  PNG 232 png232.svg
  PNG 233 png233.svg
  PNG 235 png235.svg
  PNG 244 png244.svg
  PNG 245 png245.svg
  PNG 246 png246.svg
  PNG 247 png247.svg
  PNG 248 png248.svg
  PNG 249 png249.svg
  BITMAP 146 bitmap146.svg
  BITMAP 167 bitmap167.svg
  BITMAP 169 bitmap169.svg
  BITMAP 215 bitmap215.svg
  BITMAP 217 bitmap217.svg
  ICON 194 icon194.svg
  ICON 196 icon196.svg
  ICON 205 icon205.svg
  # The music library window: its own bottom-left corner (the rest are the main window's
  # pieces), the Browse and Upload Didi button strips and the four row images.
  BITMAP 223 bitmap223.svg
  PNG 234 png234.svg
  BITMAP 230 bitmap230.svg
  BITMAP 231 bitmap231.svg
  BITMAP 232 bitmap232.svg)

function(dezodu_app_artwork_resources var)
  dezodu_artwork_resources(art "${DEZODU_APP_ARTWORK_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/dezodu-artwork" ${DEZODU_APP_ARTWORK})
  set(${var} ${art} PARENT_SCOPE)
endfunction()

function(dezodu_app_artwork target)
  dezodu_app_artwork_resources(args)
  dezodu_add_resources(${target} ${args})
endfunction()
