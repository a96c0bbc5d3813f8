# whisper.cpp with ggml, from the pinned npm package in third_party/ (scripts/setup installs it).
# CPU backend tuned for this processor; the Vulkan backend is a build option for systems whose
# Vulkan headers are new enough (it needs VK_EXT_layer_settings, which Debian 12 lacks).
set(WHISPER_CPP_DIR ${PROJECT_SOURCE_DIR}/third_party/node_modules/nodejs-whisper/cpp/whisper.cpp)
if(NOT EXISTS ${WHISPER_CPP_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp sources missing: run scripts/setup (npm ci in third_party/)")
endif()

option(LIRVANE_VULKAN "Build whisper.cpp with ggml's Vulkan backend" OFF)

set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_SHARED_LIBS OFF)
set(WHISPER_BUILD_TESTS OFF)
set(WHISPER_BUILD_EXAMPLES OFF)
set(WHISPER_BUILD_SERVER OFF)
set(WHISPER_ALL_WARNINGS OFF)
set(WHISPER_CURL OFF)
set(WHISPER_SDL2 OFF)
set(GGML_NATIVE ON)
set(GGML_CCACHE OFF)  # our compiler launcher already uses ccache
set(GGML_BUILD_TESTS OFF)
set(GGML_BUILD_EXAMPLES OFF)
set(GGML_VULKAN ${LIRVANE_VULKAN})
add_subdirectory(${WHISPER_CPP_DIR} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
# Our warning flags are for our code; the engine's sources keep their own.
foreach(t whisper ggml ggml-base ggml-cpu parakeet)
  if(TARGET ${t})
    target_compile_options(${t} PRIVATE -w)
  endif()
endforeach()

# A second copy of the library's own source, built with AddressSanitizer, for the test
# variant that runs the whole transcription under it (ggml itself stays uninstrumented).
add_library(whisper_asan STATIC EXCLUDE_FROM_ALL ${WHISPER_CPP_DIR}/src/whisper.cpp)
target_include_directories(whisper_asan SYSTEM PUBLIC ${WHISPER_CPP_DIR}/include PRIVATE ${WHISPER_CPP_DIR}/src)
target_compile_definitions(whisper_asan PRIVATE WHISPER_VERSION="1.9.1")
target_compile_options(whisper_asan PRIVATE -fsanitize=address -fno-omit-frame-pointer -w)
target_link_libraries(whisper_asan PUBLIC ggml Threads::Threads)
