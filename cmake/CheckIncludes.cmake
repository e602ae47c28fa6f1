# cmake -DROOMS=a,b -DALLOWED=a -DFILES=f1,f2 [-DSTAMP=file] -P CheckIncludes.cmake
#
# Fails, naming file and line, when a file includes a header of a room that is
# not allowed ("core/state.h" from dos, say). A header of the file's own folder
# that it includes ("fixture.h") is checked too, as if written in the file.

cmake_minimum_required(VERSION 3.22)

string(REPLACE "," ";" rooms "${ROOMS}")
string(REPLACE "," ";" allowed "${ALLOWED}")
string(REPLACE "," ";" files "${FILES}")
list(JOIN rooms "|" room_pattern)

set(seen)
set(faults)
while(files)
  list(POP_FRONT files file)
  if(file IN_LIST seen OR NOT EXISTS "${file}")
    continue()
  endif()
  list(APPEND seen "${file}")
  get_filename_component(folder "${file}" DIRECTORY)
  # Every line, whatever it holds: file(STRINGS) into a list stops splitting
  # after an unbalanced "[", and a "\" before the separator would join two
  # lines. None of these can be part of an include we look for.
  file(READ "${file}" text)
  string(REGEX REPLACE "[][;\\]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    if(header MATCHES "^(${room_pattern})/")
      if(NOT CMAKE_MATCH_1 IN_LIST allowed)
        list(APPEND faults "${file}:${number}: includes ${header}, but may include only ${ALLOWED}")
      endif()
    elseif(NOT header MATCHES "/" AND EXISTS "${folder}/${header}")
      list(APPEND files "${folder}/${header}")
    endif()
  endforeach()
endwhile()

if(faults)
  # Indented lines are printed as they are, so a long path does not split "file:line".
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "An include reaches outside the rooms below:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
