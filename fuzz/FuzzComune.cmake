# What every fuzz project shares: C++20, ccache, Qt Core, every object with the sanitizers and libFuzzer's
# coverage, the project's own CMake helpers, and the units under test built from their own folders.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

find_package(Qt6 REQUIRED COMPONENTS Core)

set(SANITIZZATORI -fsanitize=address,undefined -fno-sanitize-recover=undefined)
add_compile_options(-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link ${SANITIZZATORI})
add_link_options(${SANITIZZATORI})

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/Nivara.cmake)

# Builds the unit folders of UNITA, then checks that every library of the project that the LIBRERIE come to
# link was built among them: a missing one names the unit to add.
function(nivara_fuzz_unita)
  cmake_parse_arguments(F "" "" "UNITA;LIBRERIE" ${ARGN})
  foreach(unita IN LISTS F_UNITA)
    add_subdirectory(${NIVARA_ROOT}/src/${unita} ${CMAKE_BINARY_DIR}/src/${unita})
  endforeach()
  set(da_vedere ${F_LIBRERIE})
  while(da_vedere)
    list(POP_FRONT da_vedere libreria)
    if(NOT TARGET ${libreria})
      message(FATAL_ERROR "A library under test links ${libreria}: add its unit folder to UNITA in ${CMAKE_CURRENT_LIST_FILE}")
    endif()
    get_target_property(collegate ${libreria} INTERFACE_LINK_LIBRARIES)
    foreach(collegata IN LISTS collegate)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" collegata "${collegata}")
      if(collegata MATCHES "^nivara_")
        list(APPEND da_vedere ${collegata})
      endif()
    endforeach()
  endwhile()
endfunction()

# One libFuzzer target of SOURCES linking LIBS.
function(nivara_fuzz nome)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${nome} ${F_SOURCES})
  target_link_libraries(${nome} PRIVATE ${F_LIBS})
  target_include_directories(${nome} PRIVATE ${NIVARA_ROOT}/src)
  target_link_options(${nome} PRIVATE -fsanitize=fuzzer)
  nivara_warnings(${nome})
endfunction()
