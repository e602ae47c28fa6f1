# Installs the build into a fresh prefix and checks that the desktop finds what
# it needs there: the program, its desktop entry, icons and AppStream metainfo,
# each valid by the desktop's own validators.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch> -P tst_install.cmake
cmake_minimum_required(VERSION 3.22)

set(appstream_id io.github.morvanta.Morvanta)
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

# Installed file -> the source file it must be a copy of ("" for generated ones).
set(expected
  "bin/morvanta|"
  "share/applications/morvanta.desktop|packaging/morvanta.desktop"
  "share/metainfo/${appstream_id}.metainfo.xml|"
  "share/icons/hicolor/16x16/apps/morvanta.png|resources/morvanta-16.png"
  "share/icons/hicolor/32x32/apps/morvanta.png|resources/morvanta-32.png"
  "share/icons/hicolor/128x128/apps/morvanta.png|resources/morvanta-128.png"
  "share/icons/hicolor/256x256/apps/morvanta.png|resources/morvanta-256.png"
  "share/icons/hicolor/scalable/apps/morvanta.svg|resources/morvanta.svg"
  "share/doc/morvanta/copyright|packaging/copyright"
  "share/man/man1/morvanta.1.gz|"
  "share/man/sk/man1/morvanta.1.gz|")
set(failures "")
foreach(row IN LISTS expected)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 installed)
  list(GET row 1 source)
  if(NOT EXISTS "${prefix}/${installed}")
    string(APPEND failures "missing: ${installed}\n")
  elseif(source AND NOT IS_DIRECTORY "${SOURCE_DIR}/${source}")
    file(SHA256 "${prefix}/${installed}" got)
    file(SHA256 "${SOURCE_DIR}/${source}" want)
    if(NOT got STREQUAL want)
      string(APPEND failures "not a copy of ${source}: ${installed}\n")
    endif()
  endif()
endforeach()
if(EXISTS "${prefix}/bin/morvanta")
  execute_process(COMMAND test -x "${prefix}/bin/morvanta" RESULT_VARIABLE notexec)
  if(notexec)
    string(APPEND failures "not executable: bin/morvanta\n")
  endif()
endif()
if(failures)
  file(GLOB_RECURSE tree RELATIVE "${prefix}" "${prefix}/*")
  string(REPLACE ";" "\n  " tree "${tree}")
  message(FATAL_ERROR "${failures}installed:\n  ${tree}")
endif()

# The entry starts the installed binary by name and shows the installed icon;
# the metainfo launches that entry.
file(STRINGS "${prefix}/share/applications/morvanta.desktop" desktop)
# It takes one file, a disk image a file manager offers it.
foreach(line "Exec=morvanta %f" "Icon=morvanta" "Name=Morvanta" "Name[sk]=Morvanta"
        "MimeType=application/x-raw-disk-image;application/x-raw-floppy-disk-image;application/x-vhd-disk;application/x-vdi-disk;application/x-vmdk-disk;application/x-qemu-disk;application/x-qed-disk;application/x-vhdx-disk;")
  if(NOT line IN_LIST desktop)
    message(FATAL_ERROR "morvanta.desktop lacks ${line}")
  endif()
endforeach()
foreach(key "Comment" "Comment\\[sk\\]" "Categories")
  set(lines ${desktop})
  list(FILTER lines INCLUDE REGEX "^${key}=.")
  if(NOT lines)
    message(FATAL_ERROR "morvanta.desktop lacks ${key}")
  endif()
endforeach()
file(READ "${prefix}/share/metainfo/${appstream_id}.metainfo.xml" metainfo)
foreach(part "<id>${appstream_id}</id>" "<launchable type=\"desktop-id\">morvanta.desktop</launchable>"
             "<screenshot type=\"default\">" "qcow2" "VHDX" "VMDK" "Make it ready"
             "<project_license>GPL-3.0-or-later</project_license>"
             "<binary>morvanta</binary>")
  string(FIND "${metainfo}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "metainfo lacks ${part}")
  endif()
endforeach()

# Every screenshot in docs/ is shown, by the repository's raw address.
file(GLOB shots RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/docs/*.png")
foreach(shot IN LISTS shots)
  string(FIND "${metainfo}" "https://raw.githubusercontent.com/morvanta/morvanta/main/${shot}</image>" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "metainfo shows no screenshot ${shot}")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
foreach(check
    "${DESKTOP_FILE_VALIDATE}|${prefix}/share/applications/morvanta.desktop"
    "${APPSTREAMCLI}|validate|--no-net|${prefix}/share/metainfo/${appstream_id}.metainfo.xml"
    # The tree as a whole: the metainfo's launchable is there, and so on.
    "${APPSTREAMCLI}|validate-tree|--no-net|${prefix}")
  string(REPLACE "|" ";" check "${check}")
  execute_process(COMMAND ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${check} failed (${rc}):\n${out}")
  endif()
  # desktop-file-validate exits 0 on warnings; none are wanted either.
  if(out MATCHES "(error|warning):")
    message(FATAL_ERROR "${check} complained:\n${out}")
  endif()
endforeach()
# Pedantic too: its notes and hints name a tag each; only the one the README
# explains is kept (the id's capital M, kept as the id the program was
# released under).
set(appstream_tags_allowed cid-contains-uppercase-letter)
execute_process(COMMAND "${APPSTREAMCLI}" validate --pedantic --no-net --no-color
                        "${prefix}/share/metainfo/${appstream_id}.metainfo.xml"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX MATCHALL "(^|\n)[EWIP]: [^ ]+: [a-z0-9-]+" tags "${out}")
set(bad "")
foreach(tag IN LISTS tags)
  string(REGEX REPLACE ".*: " "" name "${tag}")
  if(NOT name IN_LIST appstream_tags_allowed)
    string(APPEND bad "${tag}\n")
  endif()
endforeach()
if(NOT rc EQUAL 0 OR bad)
  message(FATAL_ERROR "appstreamcli validate --pedantic complained (${rc}):\n${bad}\n${out}")
endif()
message(STATUS "install tree under ${prefix} is complete and valid")
