# Writes the C++ source holding the commit id and date the program is built from.
# Run at every build (cmake -DSOURCE_DIR=... -DOUTPUT=... -P build_info.cmake); the file is
# rewritten only when its text changes, so an unchanged checkout rebuilds nothing.
set(commit "0000000")
set(date "0000-00-00")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1 --format=%H%n%cd --date=short
    OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(rc EQUAL 0 AND out MATCHES "^([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])[0-9a-f]*\n([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
    set(commit "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
  endif()
endif()
set(text "// Generated at build time; do not edit.\n#include \"app/program/build_info.h\"\n\nnamespace palvex {\n\nconst char BUILD_COMMIT[] = \"${commit}\";\nconst char BUILD_DATE[] = \"${date}\";\n\n}  // namespace palvex\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
