# The command-line host's text rule, by the files it writes in DIR (made by
# cli_inputs.cmake): "\r\n" draws as "\n"; a refused text writes nothing;
# --no-text-check hands the bytes to the library, which draws each byte
# outside ASCII as the font's empty glyph.
#   cmake "-DCOMMAND=[emulator;]imgwatermark" -DDIR=dir -P cli_text_rule.cmake
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake")

file(REMOVE "${DIR}/rule-crlf.png" "${DIR}/rule-lf.png" "${DIR}/rule-refused.png" "${DIR}/rule-blank.png"
     "${DIR}/rule-raw.png" "${DIR}/rule-plain.png" "${DIR}/rule-raw-ab.png")
run(0 text --in photo.bmp --out rule-crlf.png --text "two\r\nlines" --size 12)
run(0 text --in photo.bmp --out rule-lf.png --text "two\nlines" --size 12)
expect_same(rule-lf.png rule-crlf.png)

run(1 text --in photo.bmp --out rule-refused.png --text "A©B")
if(EXISTS "${DIR}/rule-refused.png")
  message(FATAL_ERROR "a refused text wrote rule-refused.png")
endif()

# "©" alone, sent as its two bytes, draws nothing: the picture comes out as a
# blank text leaves it. "A©B" draws A and B with a gap, unlike "AB".
run(0 text --in photo.bmp --out rule-raw.png --text "©" --no-text-check)
run(0 text --in photo.bmp --out rule-blank.png --text " ")
expect_same(rule-blank.png rule-raw.png)
run(0 text --in photo.bmp --out rule-raw-ab.png --text "A©B" --no-text-check --size 12)
run(0 text --in photo.bmp --out rule-plain.png --text "AB" --size 12)
file(SHA256 "${DIR}/rule-raw-ab.png" raw)
file(SHA256 "${DIR}/rule-plain.png" plain)
file(SHA256 "${DIR}/rule-blank.png" blank)
if(raw STREQUAL plain OR raw STREQUAL blank)
  message(FATAL_ERROR "A©B sent unchecked should draw A and B apart")
endif()
message(STATUS "the text rule's outputs are as expected")
