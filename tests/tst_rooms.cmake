# The include check refuses a file that reaches into a room above its own,
# directly or through a header of its folder, and lets the rest through.
cmake_minimum_required(VERSION 3.22)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(WRITE ${WORK_DIR}/down.cpp "#include \"dos/err.h\"\n#include <QString>\n#include \"t.moc\"\n")
file(WRITE ${WORK_DIR}/up.cpp "#include \"dos/err.h\"\n\n  #  include \"core/state.h\"\n")
file(WRITE ${WORK_DIR}/angled.cpp "#include <widgets/form.h>\n")
file(WRITE ${WORK_DIR}/fixture.h "#pragma once\n#include \"ui/context.h\"\n")
file(WRITE ${WORK_DIR}/through.cpp "#include \"fixture.h\"\n")
file(WRITE ${WORK_DIR}/commented.cpp "// #include \"ui/context.h\" is what we must not do\n")

set(cases
  "down.cpp|dos|pass|-"
  "commented.cpp|dos|pass|-"
  "up.cpp|dos|fail|up.cpp:3: includes core/state.h"
  "angled.cpp|dos,picture|fail|angled.cpp:1: includes widgets/form.h"
  "through.cpp|dos,core|fail|fixture.h:2: includes ui/context.h"
  "through.cpp|ui,dos|pass|-")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 allowed)
  list(GET parts 2 expected)
  list(GET parts 3 words)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOMS=dos,picture,widgets,core,logos,ui,app -DALLOWED=${allowed}
            -DFILES=${WORK_DIR}/${file} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # CMake wraps a message to the terminal's width; a deep checkout must not split the words.
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  if(expected STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} with ${allowed} should pass:\n${out}")
  elseif(expected STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "${file} with ${allowed} should fail")
  elseif(expected STREQUAL "fail" AND NOT flat MATCHES "${words}")
    message(FATAL_ERROR "${file}: the refusal should say \"${words}\":\n${out}")
  endif()
endforeach()
