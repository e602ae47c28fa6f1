# The rooms of the program and the walls between them.
#
# Each room is a static library under src/<room>. A room names the rooms it
# stands on (directly); it links those and may include their headers and the
# headers of whatever they stand on, nothing else. The include rule is checked
# by a build step, so a file that reaches up fails the build, not a review.

set(MORVANTA_ROOM_NAMES base host images dos picture widgets core logos ui app CACHE INTERNAL "")
set(MORVANTA_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/CheckIncludes.cmake)

# The rooms `room` may include: itself and everything below it.
function(morvanta_rooms_below out)
  set(result)
  foreach(room IN LISTS ARGN)
    get_property(below GLOBAL PROPERTY MORVANTA_BELOW_${room})
    list(APPEND result ${room} ${below})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A build step of `target` that fails when one of `files` (or a header of the
# same folder it includes) includes a room outside `allowed`.
function(morvanta_check_includes target)
  cmake_parse_arguments(C "" "" "ALLOWED;FILES" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  list(TRANSFORM C_FILES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  string(REPLACE ";" "," allowed "${C_ALLOWED}")
  string(REPLACE ";" "," rooms "${MORVANTA_ROOM_NAMES}")
  string(REPLACE ";" "," files "${C_FILES}")
  # The check follows headers of a file's own folder, so it depends on all of
  # them: a change to fixture.h checks again every test that includes it.
  set(followed)
  foreach(file IN LISTS C_FILES)
    get_filename_component(folder ${file} DIRECTORY)
    file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND followed ${headers})
  endforeach()
  list(REMOVE_DUPLICATES followed)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOMS=${rooms} -DALLOWED=${allowed} -DFILES=${files}
            -DSTAMP=${stamp} -P ${MORVANTA_CHECK_INCLUDES}
    DEPENDS ${C_FILES} ${followed} ${MORVANTA_CHECK_INCLUDES}
    COMMENT "Checking the includes of ${target}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# morvanta_room(<room> ON <rooms below> SOURCES <files> LINK <other libraries>
#               [PROGRAM <files>])
# PROGRAM: files of the folder that its CMakeLists.txt builds into a program
# on top of the room, not into the room's library.
function(morvanta_room room)
  cmake_parse_arguments(R "" "" "ON;SOURCES;LINK;PROGRAM" ${ARGN})
  morvanta_rooms_below(below ${R_ON})
  set_property(GLOBAL PROPERTY MORVANTA_BELOW_${room} ${below})
  set(libraries ${R_LINK})
  foreach(lower IN LISTS R_ON)
    list(APPEND libraries morvanta_${lower})
  endforeach()
  # The sources are listed, not globbed; a file left out of the list would be
  # silently missing from the build, so say so. A part of a room may stand in
  # a folder of its own (dos/machines).
  file(GLOB_RECURSE present CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(REMOVE_ITEM present ${R_SOURCES} ${R_PROGRAM})
  if(present)
    message(FATAL_ERROR "Not in the source list of ${CMAKE_CURRENT_LIST_FILE}: ${present}")
  endif()
  add_library(morvanta_${room} STATIC ${R_SOURCES})
  target_include_directories(morvanta_${room} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(morvanta_${room} PUBLIC ${libraries})
  morvanta_check_includes(morvanta_${room} ALLOWED ${room} ${below} FILES ${R_SOURCES})
endfunction()
