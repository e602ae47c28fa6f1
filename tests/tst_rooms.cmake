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
# Lines CMake's own list splitting trips over: an unbalanced bracket, a
# semicolon, a backslash at the end of a line.
file(WRITE ${WORK_DIR}/brackets.cpp "const char* open = \"[\";\n// [Paths]\n#include \"core/state.h\"\n")
file(WRITE ${WORK_DIR}/continued.cpp "#define A 1 \\\n; ]\n#include \"ui/context.h\"\n")

set(cases
  "down.cpp|dos|pass|-"
  "commented.cpp|dos|pass|-"
  "up.cpp|dos|fail|up.cpp:3: includes core/state.h"
  "angled.cpp|dos,picture|fail|angled.cpp:1: includes widgets/form.h"
  "through.cpp|dos,core|fail|fixture.h:2: includes ui/context.h"
  "through.cpp|ui,dos|pass|-"
  "brackets.cpp|dos|fail|brackets.cpp:3: includes core/state.h"
  "continued.cpp|dos|fail|continued.cpp:3: includes ui/context.h")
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

# In a build, the check of a file runs again when a header of its folder that
# it follows changes, or appears after the configure.
set(mini ${WORK_DIR}/mini)
file(MAKE_DIRECTORY ${mini})
file(WRITE ${mini}/CMakeLists.txt "cmake_minimum_required(VERSION 3.22)
project(mini NONE)
include(${ROOMS})
add_custom_target(tst_mini ALL)
morvanta_check_includes(tst_mini ALLOWED dos FILES tst_mini.cpp)
")
file(WRITE ${mini}/tst_mini.cpp "#include \"fixture.h\"\n#include \"later.h\"\n")
file(WRITE ${mini}/fixture.h "#include \"dos/err.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${mini} -B ${mini}/build -G ${GENERATOR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the small project does not configure:\n${out}")
endif()
function(build_mini expected words)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${mini}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${out}")
  if(expected STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the small project should build:\n${out}")
  elseif(expected STREQUAL "fail" AND (rc EQUAL 0 OR NOT flat MATCHES "${words}"))
    message(FATAL_ERROR "the small project should fail with \"${words}\":\n${out}")
  endif()
endfunction()
build_mini(pass -)
file(WRITE ${mini}/fixture.h "#include \"dos/err.h\"\n#include \"ui/context.h\"\n")
build_mini(fail "fixture.h:2: includes ui/context.h")
file(WRITE ${mini}/fixture.h "#include \"dos/err.h\"\n")
build_mini(pass -)
file(WRITE ${mini}/later.h "#include \"core/state.h\"\n")
build_mini(fail "later.h:1: includes core/state.h")

# Every folder of src/ is a room the check knows: an include of one it does
# not know would pass as a header of the system's, whatever room it is from.
file(STRINGS ${ROOMS} names REGEX "^set\\(MORVANTA_ROOM_NAMES ")
string(REGEX REPLACE "^set\\(MORVANTA_ROOM_NAMES ([^C]*) CACHE.*" "\\1" names "${names}")
separate_arguments(names)
get_filename_component(src ${ROOMS}/../../src ABSOLUTE)
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${src} ${src}/*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${src}/${folder} AND NOT folder IN_LIST names)
    message(FATAL_ERROR "src/${folder} is no room of cmake/Rooms.cmake (${names})")
  endif()
endforeach()
