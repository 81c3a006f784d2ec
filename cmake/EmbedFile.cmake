# Turns a resource file into a C++ source that exposes its bytes.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" HEX_LENGTH)
math(EXPR BYTE_COUNT "${HEX_LENGTH} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," BODY "${HEX}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" BODY "${BODY}")
file(WRITE ${OUTPUT} "// Generated at build time from the word-list resource.\n#include <cstddef>\n#include <string_view>\n\nnamespace davivived::resources {\nnamespace {\nconstexpr char kBytes[] = {\n${BODY}\n0};\n}\nstd::string_view embeddedWordList() { return {kBytes, ${BYTE_COUNT}}; }\n}\n")
