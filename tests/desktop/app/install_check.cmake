# Installs the build into a fresh prefix and checks what a desktop needs:
# the program, its menu entry (valid, naming the program and the icon) and
# the icon in the hicolor theme.  -DBUILD=<build dir> -DPREFIX=<empty dir>
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE installed
  OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(entry ${PREFIX}/share/applications/com.corvane.app.desktop)
foreach(file bin/corvane share/applications/com.corvane.app.desktop
    share/icons/hicolor/scalable/apps/com.corvane.app.svg share/icons/hicolor/256x256/apps/com.corvane.app.png)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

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
if(NOT ran EQUAL 0 OR NOT version MATCHES "^Corvane [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "the installed program answered --version with ${ran}: ${version}")
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "installed and checked")
