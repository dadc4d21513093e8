# Turns the committed weights file into a C array body for cs_model_weights.cc,
# after checking it against its committed SHA-256: a weights file that was
# edited by hand or half written fails the build instead of misreading cards.
#   cmake -DWEIGHTS=<file.bin> -DCHECKSUM=<file.sha256> -DOUTPUT=<file.inc> -P cs_model_weights_embed.cmake
file(SHA256 "${WEIGHTS}" actual)
file(READ "${CHECKSUM}" expected)
string(REGEX MATCH "^[0-9a-f]+" expected "${expected}")
if(NOT actual STREQUAL expected)
  message(FATAL_ERROR "card-scanner weights ${WEIGHTS}: SHA-256 is ${actual}, ${CHECKSUM} says ${expected}")
endif()
file(READ "${WEIGHTS}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
# One line per 64 bytes keeps the file readable for tools.
string(REGEX REPLACE "((0x..,){64})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "${bytes}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
