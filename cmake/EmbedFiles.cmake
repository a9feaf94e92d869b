# Embeds files into the program at build time: vorlith_embed_files(TARGET
# OUTPUT file.cpp FILES name path name path ...) generates file.cpp with the
# bytes of every file as a table that embedded_files.h looks up by name, and
# adds it to TARGET. The table is generated again whenever one of the files
# changes.
#
# The page of -webmap is built on Debian's libjs-leaflet; its directory can
# be set with -DVORLITH_LEAFLET_DIR=... and is checked at configure time.
set(VORLITH_LEAFLET_DIR /usr/share/javascript/leaflet CACHE PATH
    "Directory of Leaflet's leaflet.js and leaflet.css (Debian package libjs-leaflet)")
foreach(f leaflet.js leaflet.css)
  if(NOT EXISTS ${VORLITH_LEAFLET_DIR}/${f})
    message(FATAL_ERROR
      "${VORLITH_LEAFLET_DIR}/${f} not found. The web map (-webmap) embeds Leaflet: "
      "install the Debian package libjs-leaflet (scripts/setup does) or point "
      "VORLITH_LEAFLET_DIR at a directory with leaflet.js and leaflet.css.")
  endif()
endforeach()

set(VORLITH_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)
get_filename_component(VORLITH_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
# What the program embeds: the web map's page template and Leaflet.
set(VORLITH_EMBEDDED_FILES
  webmap.html ${VORLITH_SOURCE_ROOT}/src/output/webmap.html
  leaflet.js ${VORLITH_LEAFLET_DIR}/leaflet.js
  leaflet.css ${VORLITH_LEAFLET_DIR}/leaflet.css)

function(vorlith_embed_files target)
  cmake_parse_arguments(E "" "OUTPUT" "FILES" ${ARGN})
  list(LENGTH E_FILES n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vorlith_embed_files: FILES takes pairs of name and path")
  endif()
  set(paths)
  set(entries)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET E_FILES ${i} name)
    list(GET E_FILES ${j} path)
    list(APPEND paths ${path})
    string(APPEND entries "${name}=${path};")
  endforeach()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${E_OUTPUT}" "-DENTRIES=${entries}" -P ${VORLITH_EMBED_SCRIPT}
    DEPENDS ${paths} ${VORLITH_EMBED_SCRIPT}
    COMMENT "Embedding ${n} files into ${E_OUTPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE ${E_OUTPUT})
endfunction()
