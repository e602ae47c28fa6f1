# Builds the Debian package into a scratch folder and checks it: lintian finds
# no tag in it, its description and changelog are whole, and the
# build's own program is hardened like the packaged one.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DCPACK=<cpack> -DVERSION=<version>
#         -DWORK_DIR=<scratch> -P tst_lintian.cmake
cmake_minimum_required(VERSION 3.22)

# Tags that may still be reported, each with its reason. Keep this the one place.
set(lintian_tags_allowed)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The program the tests run is the one that ships: check it before packaging.
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -W -h -l -d --dyn-syms "${BUILD_DIR}/morvanta"
                RESULT_VARIABLE rc OUTPUT_VARIABLE elf ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf on ${BUILD_DIR}/morvanta failed (${rc}):\n${err}")
endif()
foreach(want
    "Type: +DYN"                      # PIE
    "GNU_RELRO"                       # relro
    "\\(FLAGS\\) +BIND_NOW|\\(FLAGS_1\\) +Flags: NOW"  # now
    "__stack_chk_fail"                # stack protector
    "__[a-z]+_chk(@|$| )")            # fortified calls
  if(NOT elf MATCHES "${want}")
    message(FATAL_ERROR "build/morvanta is not hardened: no match for ${want}")
  endif()
endforeach()

execute_process(COMMAND "${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs "${WORK_DIR}/morvanta_${VERSION}_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one morvanta_${VERSION}_*.deb, found ${count}:\n${out}")
endif()

# The description as dpkg shows it: a semicolon of its own survives CMake's lists.
find_program(DPKG_DEB dpkg-deb REQUIRED)
execute_process(COMMAND "${DPKG_DEB}" -f "${debs}" Description
                RESULT_VARIABLE rc OUTPUT_VARIABLE description ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -f failed (${rc}):\n${err}")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${description}")
foreach(part "replace or remove the start-up and shut-down logos of Windows 95"
             "(logo.sys, logow.sys and logos.sys), or removes them; it makes any picture (PNG, JPEG, a bitmap of the wrong kind) into one."
             "($WINEPREFIX/dosdevices). Slovak and English user interface.")
  string(FIND "${flat}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Description lacks \"${part}\":\n${description}")
  endif()
endforeach()

# The changelog: the source file, compressed without name or time stamp.
execute_process(COMMAND "${DPKG_DEB}" -x "${debs}" "${WORK_DIR}/root" RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed (${rc}):\n${err}")
endif()
set(changelog_gz "${WORK_DIR}/root/usr/share/doc/morvanta/changelog.Debian.gz")
if(NOT EXISTS "${changelog_gz}")
  message(FATAL_ERROR "the package has no usr/share/doc/morvanta/changelog.Debian.gz")
endif()
# gzip header: 1f 8b, method 08, flags (no FNAME bit), then a zero time stamp.
file(READ "${changelog_gz}" header LIMIT 8 HEX)
if(NOT header MATCHES "^1f8b08(0[0-7]|1[0-7])00000000$")
  message(FATAL_ERROR "changelog.Debian.gz carries a name or time stamp: ${header}")
endif()
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${GZIP}" -dc "${changelog_gz}" OUTPUT_FILE "${WORK_DIR}/changelog" RESULT_VARIABLE rc)
file(SHA256 "${WORK_DIR}/changelog" got)
file(SHA256 "${SOURCE_DIR}/packaging/changelog" want)
if(NOT rc EQUAL 0 OR NOT got STREQUAL want)
  message(FATAL_ERROR "changelog.Debian.gz is not packaging/changelog")
endif()
file(READ "${WORK_DIR}/changelog" changelog)
string(REGEX MATCH "^[^\n]*" top "${changelog}")
if(NOT top MATCHES "^morvanta \\(${VERSION}\\) unstable; urgency=")
  message(FATAL_ERROR "the changelog's newest entry is not ${VERSION} for unstable: ${top}")
endif()
if(NOT EXISTS "${WORK_DIR}/root/usr/share/doc/morvanta/copyright")
  message(FATAL_ERROR "the package has no copyright file")
endif()
foreach(page man/man1/morvanta.1.gz man/sk/man1/morvanta.1.gz)
  if(NOT EXISTS "${WORK_DIR}/root/usr/share/${page}")
    message(FATAL_ERROR "the package has no usr/share/${page}")
  endif()
endforeach()

# An override hides a tag for good, so each one says why, in a comment above it.
set(overrides "${WORK_DIR}/root/usr/share/lintian/overrides/morvanta")
if(EXISTS "${overrides}")
  file(READ "${overrides}" text)
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(reason "")
  foreach(line IN LISTS text)
    if(line MATCHES "^#[ \t]*[^ \t]")
      set(reason yes)
    elseif(line MATCHES "^[ \t]*$")
      set(reason "")
    elseif(NOT reason)
      message(FATAL_ERROR "lintian override without a reason above it: ${line}")
    endif()
  endforeach()
endif()

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message(STATUS "SKIP: lintian is not installed (Debian package lintian); the rest passed")
  return()
endif()
execute_process(COMMAND "${LINTIAN}" -EvI --pedantic "${debs}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
# 0: clean, 1: tags at the failing level; anything else is lintian itself failing.
if(NOT rc MATCHES "^[01]$")
  message(FATAL_ERROR "lintian failed (${rc}):\n${out}${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(bad "")
foreach(line IN LISTS lines)
  # Errors, warnings, and the info, pedantic and experimental tags -I
  # --pedantic -E ask for: none may be reported.
  if(line MATCHES "^([EWIPX]): [^:]+: ([a-z0-9+.-]+)")
    set(tag "${CMAKE_MATCH_2}")
    if(tag MATCHES "^hardening-" OR NOT tag IN_LIST lintian_tags_allowed)
      string(APPEND bad "${line}\n")
    endif()
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "lintian complains about ${debs}:\n${bad}\nfull output:\n${out}${err}")
endif()
message(STATUS "lintian on ${debs}:\n${out}")
