# The house rules: which folder may include headers of which.  Each rule is
# "<path prefix>=<allowed include prefixes, '|'-separated>"; a file matches
# the longest prefix that names it, and its own prefix is always allowed.
# Folders without a rule (tools, bench, tests, desktop/app) may include
# anything.  System headers (<...>) are not checked here, but for those
# named in CORVANE_FORBIDDEN_SYSTEM_INCLUDES.  Mixing works on whole analysed
# songs, so it sees the pipeline's front door (engine.h) and, through it,
# the lyric records.
set(CORVANE_LAYOUT_RULES
  "platform/=platform/"
  "engine/analysis/=platform/"
  "engine/lyrics/=engine/analysis/|platform/"
  "engine/mixing/=engine/engine.h|engine/analysis/|engine/lyrics/|platform/"
  "engine/engine.=engine/analysis/|engine/lyrics/|platform/"
  "session/=engine/|platform/"
  "desktop/library/=engine/|platform/"
  "desktop/online/=desktop/library/|engine/|platform/"
  "desktop/commands/=desktop/library/|desktop/online/|session/|engine/|platform/"
  "desktop/shell/=platform/")

# Headers whose public interface must not show a library's types: SQLite
# stays out of the song library's public header, and the JSON library out of
# engine and session headers (their file formats are tables of
# platform/json_record.h, read and written in .cpp files).  The
# speech-recognition library (whisper.h and its ggml headers) is used by
# engine/lyrics alone, and only in its .cpp files.
set(CORVANE_FORBIDDEN_SYSTEM_INCLUDES
  "desktop/library/library.h=sqlite3.h"
  "engine/*.h=nlohmann/"
  "session/*.h=nlohmann/")
foreach(pattern "platform/*" "engine/analysis/*" "engine/mixing/*" "engine/engine.*" "engine/lyrics/*.h"
        "session/*" "desktop/*")
  list(APPEND CORVANE_FORBIDDEN_SYSTEM_INCLUDES "${pattern}=whisper.h" "${pattern}=ggml")
endforeach()

# Sets out_var to one line per include under root that breaks a rule.
function(corvane_check_layout root out_var)
  set(violations "")
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/platform/*.h ${root}/platform/*.cpp
       ${root}/engine/*.h ${root}/engine/*.cpp ${root}/session/*.h ${root}/session/*.cpp
       ${root}/desktop/*.h ${root}/desktop/*.cpp)
  foreach(file ${files})
    # The rule with the longest matching prefix.
    set(best_prefix "")
    set(best_allowed "")
    foreach(rule ${CORVANE_LAYOUT_RULES})
      string(REPLACE "=" ";" parts "${rule}")
      list(GET parts 0 prefix)
      list(GET parts 1 allowed)
      string(LENGTH "${prefix}" len)
      string(LENGTH "${best_prefix}" best_len)
      string(SUBSTRING "${file}" 0 ${len} head)
      if(head STREQUAL prefix AND len GREATER best_len)
        set(best_prefix "${prefix}")
        set(best_allowed "${allowed}")
      endif()
    endforeach()
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      if(best_prefix AND line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        string(REPLACE "|" ";" allowed_list "${best_allowed}")
        # The rule's own prefix is always allowed: a folder's own headers,
        # or engine.h for engine.cpp.
        set(ok FALSE)
        foreach(prefix ${best_prefix} ${allowed_list})
          string(LENGTH "${prefix}" len)
          string(SUBSTRING "${header}" 0 ${len} head)
          if(head STREQUAL prefix)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          string(APPEND violations "  ${file}: #include \"${header}\"\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header "${CMAKE_MATCH_1}")
        foreach(rule ${CORVANE_FORBIDDEN_SYSTEM_INCLUDES})
          string(REPLACE "=" ";" parts "${rule}")
          list(GET parts 0 pattern)
          list(GET parts 1 forbidden)
          string(REPLACE "." "\\." regex "${pattern}")
          string(REPLACE "*" ".*" regex "${regex}")
          string(LENGTH "${forbidden}" len)
          string(SUBSTRING "${header}" 0 ${len} head)
          if(file MATCHES "^${regex}$" AND head STREQUAL forbidden)
            string(APPEND violations "  ${file}: #include <${header}>\n")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  set(${out_var} "${violations}" PARENT_SCOPE)
endfunction()
