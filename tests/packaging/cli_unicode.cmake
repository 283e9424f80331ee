# The command-line host given file names in several scripts (CJK, Cyrillic,
# Greek, an emoji outside the Basic Multilingual Plane, a decomposed accent):
# text, logo and batch (names inside it and both of its folders) write the
# same bytes as the same calls on plainly named copies, and a missing file's
# message quotes the name as it was given. On Windows the arguments reach the
# host as UTF-16 and its redirected output is UTF-8.
#   cmake "-DCOMMAND=[emulator;]imgwatermark" "-DMAKE_SAMPLE=[emulator;]make_sample" -DDIR=dir -P cli_unicode.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/plain-in")

include("${CMAKE_CURRENT_LIST_DIR}/cli_run.cmake")

execute_process(COMMAND ${MAKE_SAMPLE} photo.bmp logo.tga 96 64 WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_sample failed: ${rc}")
endif()

set(names "写真" "Привет" "Ελληνικά" "📷 photo" "café")  # the last: e + U+0301
set(in_folder "фото 写真")
set(out_folder "Ελληνικά 📷")
file(MAKE_DIRECTORY "${DIR}/${in_folder}")

run(0 text --in photo.bmp --out plain-text.png --text "PROOF" --size 20 --angle 20 --position tile)
run(0 image --in photo.bmp --out plain-logo.png --mark logo.tga --scale 0.5 --position bottom-right)
set(i 0)
foreach(name IN LISTS names)
  file(COPY_FILE "${DIR}/photo.bmp" "${DIR}/${name}.bmp")
  file(COPY_FILE "${DIR}/logo.tga" "${DIR}/${name} logo.tga")
  file(COPY_FILE "${DIR}/photo.bmp" "${DIR}/${in_folder}/${name}.bmp")
  file(COPY_FILE "${DIR}/photo.bmp" "${DIR}/plain-in/p${i}.bmp")
  run(0 text --in "${name}.bmp" --out "${name} marked.png" --text "PROOF" --size 20 --angle 20 --position tile)
  expect_same(plain-text.png "${name} marked.png")
  run(0 image --in "${name}.bmp" --out "${name} logo.png" --mark "${name} logo.tga" --scale 0.5
      --position bottom-right)
  expect_same(plain-logo.png "${name} logo.png")
  math(EXPR i "${i} + 1")
endforeach()

run(0 batch --in plain-in --out plain-out --text PROOF --size 24)
run(0 batch --in "${in_folder}" --out "${out_folder}" --text PROOF --size 24)
if(NOT out MATCHES "^5\r?\n$")
  message(FATAL_ERROR "batch printed [${out}], expected 5")
endif()
set(i 0)
foreach(name IN LISTS names)
  expect_same("plain-out/p${i}.bmp" "${out_folder}/${name}.bmp")
  math(EXPR i "${i} + 1")
endforeach()

run(1 text --in "写真 missing.png" --out x.png --text PROOF)
if(NOT err MATCHES "^imgwatermark: cannot read file: 写真 missing[.]png\r?\n$")
  message(FATAL_ERROR "stderr [${err}] does not quote the name as given")
endif()
run(1 text --in photo.bmp --out x.png --text PROOF --size "Ελληνικά")
if(NOT err MATCHES "^imgwatermark: bad value for --size: Ελληνικά\r?\n$")
  message(FATAL_ERROR "stderr [${err}] does not quote the value as given")
endif()
message(STATUS "every name reached, every output the plain one's")
