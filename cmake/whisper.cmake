# whisper.cpp and its ggml tensor library, compiled from the source that
# scripts/fetch-whisper unpacks (git-ignored): CPU only, static, without the
# library's examples, tests or server.  Defines the target `whisper`, which
# only engine/lyrics links.
set(CORVANE_WHISPER_SOURCE "${PROJECT_SOURCE_DIR}/third_party/whisper.cpp" CACHE PATH
    "whisper.cpp source folder (scripts/fetch-whisper unpacks it)")
if(NOT EXISTS "${CORVANE_WHISPER_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source not found in ${CORVANE_WHISPER_SOURCE}: "
          "run ./scripts/fetch-whisper (scripts/setup runs it)")
endif()

block()
  # Its option() calls must take the values below instead of their defaults.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(CMAKE_CXX_STANDARD 17)
  set(BUILD_SHARED_LIBS OFF)
  set(WHISPER_BUILD_EXAMPLES OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_SERVER OFF)
  set(WHISPER_ALL_WARNINGS OFF)
  set(WHISPER_CURL OFF)
  set(WHISPER_SDL2 OFF)
  set(GGML_CCACHE OFF)
  set(GGML_BLAS OFF)
  set(GGML_CUDA OFF)
  set(GGML_VULKAN OFF)
  set(GGML_OPENCL OFF)
  set(GGML_METAL OFF)
  # SYSTEM: our -Wall -Wextra do not reach into its headers.
  add_subdirectory(${CORVANE_WHISPER_SOURCE} ${PROJECT_BINARY_DIR}/third_party/whisper EXCLUDE_FROM_ALL SYSTEM)
endblock()
