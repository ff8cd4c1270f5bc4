# Script mode: cmake -DROOT=<source tree> -P cmake/check_layout.cmake
# fails, naming each offending include, when ROOT breaks the layout rules.
include(${CMAKE_CURRENT_LIST_DIR}/layout_rules.cmake)
corvane_check_layout(${ROOT} violations)
if(violations)
  message(FATAL_ERROR "Includes break the layout rules:\n${violations}")
endif()
