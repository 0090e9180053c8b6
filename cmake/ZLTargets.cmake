# Helpers that turn each source folder into one static library and each test folder into one
# GoogleTest program. Sources are globbed so that parallel work in different files of one folder
# never fights over a list.

set(ZL_ALL_LIBRARIES "" CACHE INTERNAL "")

function(zl_add_library name folder)
  cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp"
    "${CMAKE_SOURCE_DIR}/src/${folder}/*.c"
    "${CMAKE_SOURCE_DIR}/src/${folder}/*.h")
  # A folder's sub-folders that are libraries of their own are not part of it.
  list(FILTER srcs EXCLUDE REGEX "/src/imaging/(core|codecs|processing|io)/.*/src/")
  # Plug-ins are shared objects of their own (src/imaging/io/plugins/CMakeLists.txt).
  list(FILTER srcs EXCLUDE REGEX "/src/imaging/io/plugins/")
  # Programs of their own beside a library.
  list(FILTER srcs EXCLUDE REGEX "/src/plugins8bf/runner/")
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.(cpp|c)$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  set(deps "")
  foreach(d IN LISTS ARG_PUBLIC_DEPS)
    if(TARGET ${d})
      list(APPEND deps ${d})
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC
      "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/src/${folder}" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} PUBLIC ${deps})
    set(ZL_ALL_LIBRARIES "${ZL_ALL_LIBRARIES};${name}" CACHE INTERNAL "")
  else()
    # Nothing built here yet: an interface target keeps dependants linking through it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_BINARY_DIR}/generated")
    target_link_libraries(${name} INTERFACE ${deps})
  endif()
endfunction()

# Code that does no heavy work compiles at -O0 in the debug build, with the same sanitizers (with
# them, -O1's optimiser is a large share of a compile).
function(zl_unoptimised_in_debug target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
endfunction()

# One test program per folder under tests/, linked with the folder's library.
function(zl_add_test_folder folder lib)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${folder}")
  add_executable(${tname} ${srcs} "${CMAKE_CURRENT_SOURCE_DIR}/support/TestMain.cpp")
  target_include_directories(${tname} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
  target_link_libraries(${tname} PRIVATE ${lib} zl_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${tname} COMMAND ${tname})
  set_tests_properties(${tname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    TIMEOUT 1500)
endfunction()
