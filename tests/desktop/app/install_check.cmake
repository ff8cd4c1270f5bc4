# Installs the build into a fresh prefix and checks what a desktop needs:
# the program (stripped), its menu entry (valid, naming the program and the
# icon), the icon in the hicolor theme at every size, the software centres'
# description (valid) and the manual page, both of the program's version.
# -DBUILD=<build dir> -DPREFIX=<empty dir>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE installed
  OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(entry ${PREFIX}/share/applications/com.corvane.app.desktop)
set(metainfo ${PREFIX}/share/metainfo/com.corvane.app.metainfo.xml)
set(manual ${PREFIX}/share/man/man1/corvane.1)
foreach(file bin/corvane share/applications/com.corvane.app.desktop share/metainfo/com.corvane.app.metainfo.xml
    share/man/man1/corvane.1 share/icons/hicolor/scalable/apps/com.corvane.app.svg)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Each theme icon is a PNG of its folder's size: width and height are the
# big-endian words at bytes 16 and 20.
foreach(size 16 32 48 64 128 256)
  set(icon ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/com.corvane.app.png)
  if(NOT EXISTS ${icon})
    message(FATAL_ERROR "not installed: the ${size} px icon")
  endif()
  file(READ ${icon} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 dimensions)
  string(SUBSTRING "${dimensions}" 0 8 w)
  string(SUBSTRING "${dimensions}" 8 8 h)
  math(EXPR width "0x${w}")
  math(EXPR height "0x${h}")
  if(NOT header MATCHES "^89504e470d0a1a0a" OR NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "the ${size} px icon is ${width} x ${height}: ${header}")
  endif()
endforeach()

find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -S -W ${PREFIX}/bin/corvane OUTPUT_VARIABLE sections RESULT_VARIABLE read)
  if(NOT read EQUAL 0 OR sections MATCHES "\\.debug_info|\\.symtab")
    message(FATAL_ERROR "the installed program is not stripped")
  endif()
endif()

file(STRINGS ${entry} lines)
foreach(expected "Type=Application" "Name=Corvane" "Exec=corvane" "Icon=com.corvane.app"
    "Categories=AudioVideo;Audio;")
  list(FIND lines "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the menu entry lacks ${expected}")
  endif()
endforeach()

find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT valid EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()

execute_process(COMMAND ${PREFIX}/bin/corvane --version OUTPUT_VARIABLE version RESULT_VARIABLE ran)
if(NOT ran EQUAL 0 OR NOT version MATCHES "^Corvane ([0-9]+\\.[0-9]+\\.[0-9]+)\n$")
  message(FATAL_ERROR "the installed program answered --version with ${ran}: ${version}")
endif()
set(number ${CMAKE_MATCH_1})
file(READ ${metainfo} description)
if(NOT description MATCHES "<release version=\"${number}\"")
  message(FATAL_ERROR "the metainfo's latest release is not ${number}")
endif()
file(READ ${manual} page)
if(NOT page MATCHES "\"Corvane ${number}\"")
  message(FATAL_ERROR "the manual page is not of version ${number}")
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${metainfo} RESULT_VARIABLE valid OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
  if(NOT valid EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate: ${out}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed and checked")
