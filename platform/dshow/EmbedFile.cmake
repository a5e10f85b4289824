# Writes a C++ source that holds the bytes of INPUT as the array SYMBOL (with SYMBOL Size).
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
file(WRITE "${OUTPUT}" "#include <cstddef>\nextern const unsigned char ${SYMBOL}[] = {${bytes}};\nextern const std::size_t ${SYMBOL}Size = ${size};\n")
