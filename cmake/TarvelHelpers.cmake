# tarvel_embed(TARGET NAME FILE): compiles FILE into TARGET as tl::resources::NAME / NAMESize.
function(tarvel_embed target name input)
  set(out "${CMAKE_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DNAME=${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# tarvel_library(NAME DIR DEPS...): one static library per subsystem folder; sources are the
# .cpp files of the folder (not its subfolders).
function(tarvel_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT sources)
    # A layer without code yet still passes its dependencies on.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE tarvel_options ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC tarvel_options ${ARGN})
  target_precompile_headers(${name} PRIVATE <nlohmann/json.hpp> <string> <vector> <filesystem>)
endfunction()

# tarvel_test_area(AREA LIBS...): one GoogleTest executable per folder tests/AREA, made of its
# *_test.cpp files and the shared test support library.
function(tarvel_test_area area)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${area}/*_test.cpp")
  if(NOT sources)
    return()
  endif()
  set(target "${area}_tests")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE tarvel_test_support ${ARGN} GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM tarvel_test_support)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                       DISCOVERY_TIMEOUT 60)
endfunction()
