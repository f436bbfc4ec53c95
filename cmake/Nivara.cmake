# Shared helpers for every target of the project.

# Warnings on for our own code; third-party headers come in as SYSTEM.
function(nivara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()

# nivara_library(name SOURCES ... [LIBS ...])
# A static library whose headers are included as "layer/dir/File.h" from src/.
function(nivara_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  nivara_warnings(${name})
endfunction()

# nivara_test(name SOURCES ... [LIBS ...] [ENV ...])
# One GoogleTest executable per unit; each case becomes a CTest test.
function(nivara_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock)
  if(NOT ARG_SOURCES MATCHES "main\\.cpp")
    target_link_libraries(${name} PRIVATE nivara_test_main)
  endif()
  nivara_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # ENV reaches the test through the shared main, which sets these variables
  # before anything runs (CTest's discovery would lose all but the first).
  set(env_items "")
  foreach(item IN LISTS ARG_ENV)
    string(REPLACE "\\" "\\\\" item "${item}")
    string(REPLACE "\"" "\\\"" item "${item}")
    string(APPEND env_items "    \"${item}\",\n")
  endforeach()
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_env.cpp)
  file(CONFIGURE OUTPUT ${env_file} CONTENT "// Generated: the environment of test ${name}.\nextern const char* const kNivaraTestEnv[];\nconst char* const kNivaraTestEnv[] = {\n${env_items}    nullptr,\n};\n")
  target_sources(${name} PRIVATE ${env_file})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
