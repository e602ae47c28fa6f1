# The manual pages the build made: groff and man find no broken macro or
# escape in them (and do find one put there on purpose), every option --help
# names is in the page of its language, every section is there, the examples
# cover every mode, and the compressed copy is the page, without name or time.
#   cmake -DBUILD_DIR=<build> -DPROGRAM=<morvanta> -DWORK_DIR=<scratch> -P tst_manpage.cmake
cmake_minimum_required(VERSION 3.22)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
find_program(GROFF groff)
if(NOT GROFF)
  message(STATUS "SKIP: groff is not installed (Debian package groff-base)")
  return()
endif()
find_program(MAN man)
find_program(GZIP gzip REQUIRED)

# What groff (and man, where it is) say of a page; empty when nothing.
function(page_warnings page out)
  execute_process(COMMAND "${GROFF}" -k -Tutf8 -ww -man -z "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT rc EQUAL 0)
    string(APPEND said "groff exited with ${rc}\n")
  endif()
  if(MAN)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING=
                            "${MAN}" --warnings -l "${page}"
                    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE manSaid)
    if(NOT rc EQUAL 0)
      string(APPEND manSaid "man exited with ${rc}\n")
    endif()
    string(APPEND said "${manSaid}")
  endif()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()

foreach(lang en sk)
  set(page "${BUILD_DIR}/man/${lang}/morvanta.1")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no manual page at ${page}")
  endif()

  page_warnings("${page}" said)
  if(said)
    message(FATAL_ERROR "${page} has faults:\n${said}")
  endif()
  # The check bites: a misspelt macro and an unknown string are reported.
  file(READ "${page}" text)
  file(WRITE "${WORK_DIR}/broken.1" "${text}.PPP\nsee \\*[nosuch]\n")
  page_warnings("${WORK_DIR}/broken.1" said)
  if(NOT said)
    message(FATAL_ERROR "groff and man found nothing wrong with a broken copy of ${page}")
  endif()

  # The page as a reader sees it, unhyphenated on long lines.
  execute_process(COMMAND "${GROFF}" -k -Tutf8 -man -rHY=0 -rLL=300n -P-c -P-b -P-o -P-u "${page}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE shown ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "groff could not show ${page}: ${err}")
  endif()
  # groff shows a hyphen as U+2010 and a minus sign as U+2212; a reader types both as -.
  string(REPLACE "‐" "-" shown "${shown}")
  string(REPLACE "−" "-" shown "${shown}")

  if(lang STREQUAL "sk")
    set(locale sk_SK.UTF-8)
    set(headings NÁZOV PREHĽAD POPIS VOĽBY "NÁVRATOVÝ KÓD" PROSTREDIE SÚBORY "OBRAZY DISKOV" PRÍKLADY)
  else()
    set(locale en_GB.UTF-8)
    set(headings NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "DISK IMAGES" EXAMPLES)
  endif()
  foreach(heading IN LISTS headings)
    if(NOT shown MATCHES "\n${heading}\n")
      message(FATAL_ERROR "${page} has no section ${heading}:\n${shown}")
    endif()
  endforeach()

  # Every option --help names, in the page of the same language.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=${locale} "${PROGRAM}" --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE help)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "morvanta --help exited with ${rc}")
  endif()
  # Brackets would hold a CMake list together.
  string(REGEX REPLACE "[][;]" " " help "${help}")
  string(REGEX MATCHALL "(^|[^a-z-])(--?[a-z][a-z-]*)" options "${help}")
  list(TRANSFORM options REPLACE "^[^-]*(-.*)$" "\\1")
  list(REMOVE_DUPLICATES options)
  list(LENGTH options found)
  if(found LESS 10)
    message(FATAL_ERROR "too few options read from --help (${options}):\n${help}")
  endif()
  foreach(option IN LISTS options)
    if(NOT shown MATCHES "(^|[^a-z-])${option}([^a-z-]|$)")
      message(FATAL_ERROR "${page} lacks ${option}, which --help names")
    endif()
  endforeach()

  # The variables the program reads.
  foreach(variable WINEPREFIX LANG LC_ALL LC_MESSAGES XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY)
    if(NOT shown MATCHES "\n +${variable}[ \n]")
      message(FATAL_ERROR "${page} does not describe ${variable}")
    endif()
  endforeach()

  # An example of each mode, on a qcow2 image where a mode takes a disk.
  foreach(example "morvanta [^\n]*\\.qcow2\n" "morvanta --install [^\n]*\\.qcow2\n"
                  "morvanta --remove [^\n]*\\.qcow2\n" "morvanta --list [^\n]*\\.qcow2\n"
                  "morvanta --check [^\n]+\n" "morvanta --make-logo [^\n]+\n")
    if(NOT shown MATCHES "${example}")
      message(FATAL_ERROR "${page} has no example matching ${example}")
    endif()
  endforeach()

  # Compressed as Debian wants: gzip -9n, so no name and no time stamp.
  file(READ "${page}.gz" header LIMIT 8 HEX)
  if(NOT header MATCHES "^1f8b08(0[0-7]|1[0-7])00000000$")
    message(FATAL_ERROR "${page}.gz carries a name or time stamp: ${header}")
  endif()
  execute_process(COMMAND "${GZIP}" -dc "${page}.gz" OUTPUT_FILE "${WORK_DIR}/${lang}.1" RESULT_VARIABLE rc)
  file(SHA256 "${WORK_DIR}/${lang}.1" got)
  file(SHA256 "${page}" want)
  if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
    message(FATAL_ERROR "${page}.gz is not the page")
  endif()
endforeach()
message(STATUS "the manual pages are clean and whole")
