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

# tarvel_unity(TARGET): compiles the target's own C++ sources (those of the project, not generated
# ones) in batches of TARVEL_UNITY_BATCH, each batch one generated source that includes its files
# by their path relative to the project folder. The files of a batch share the instantiations of
# the templates their headers use (JSON, GoogleTest, the standard library), which with sanitizers
# and debug information are most of what a file costs to compile. The generated text names no
# absolute path, so the compiler cache serves it to any clone. Names with internal linkage must
# therefore be unique within a target.
function(tarvel_unity target)
  if(NOT TARVEL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(kept)
  set(batched)
  foreach(src IN LISTS sources)
    string(FIND "${src}" "${PROJECT_SOURCE_DIR}/" in_project)
    string(FIND "${src}" "${CMAKE_BINARY_DIR}/" in_build)
    if(src MATCHES "\\.cpp$" AND in_project EQUAL 0 AND NOT in_build EQUAL 0)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      list(APPEND batched "${rel}")
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batched)
  set(unity_sources)
  set(text "")
  set(in_batch 0)
  set(index 0)
  foreach(rel IN LISTS batched)
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL TARVEL_UNITY_BATCH)
      set(out "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
      file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
      list(APPEND unity_sources "${out}")
      math(EXPR index "${index} + 1")
      set(text "")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    set(out "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
    file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
    list(APPEND unity_sources "${out}")
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unity_sources})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# tarvel_library(NAME DIR DEPS...): one static library per subsystem folder; sources are the
# .cpp files of the folder (not its subfolders) except those in TARVEL_EXCLUDED_SOURCES (paths
# relative to the project folder: the other system's backends).
function(tarvel_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  foreach(excluded IN LISTS TARVEL_EXCLUDED_SOURCES)
    list(REMOVE_ITEM sources "${PROJECT_SOURCE_DIR}/${excluded}")
  endforeach()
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
  tarvel_unity(${name})
endfunction()

# tarvel_drop_fixture_tests(SOURCES_VAR AREA): leaves out of the list SOURCES_VAR the test files
# that use the in-process fixture servers (directly or through a header of their own folder; the
# requests, answers and account types of tarvel_fixture_types are built everywhere), for
# builds that have none (the Windows build: they are built on OpenSSL). Each one left out is named
# in the configure output.
function(tarvel_drop_fixture_tests sources_var area)
  set(kept)
  foreach(src IN LISTS ${sources_var})
    set(queue "${src}")
    set(seen)
    set(uses_fixture FALSE)
    while(queue)
      list(POP_FRONT queue file)
      list(APPEND seen "${file}")
      # Includes in Linux-only blocks (#ifndef _WIN32, or the #else of #ifdef _WIN32) do not
      # count: such a file builds here without them.
      file(STRINGS "${file}" lines REGEX "^#(include \"|if|else|endif)")
      set(includes)
      set(depth 0)
      set(linux_only_at -1)  # depth of the Linux-only block we are in; -1: none
      set(windows_at -1)     # depth of an #ifdef _WIN32 whose #else would be Linux-only
      foreach(line IN LISTS lines)
        if(line MATCHES "^#if")
          math(EXPR depth "${depth} + 1")
          if(linux_only_at EQUAL -1 AND line MATCHES "^#ifndef _WIN32")
            set(linux_only_at ${depth})
          elseif(linux_only_at EQUAL -1 AND windows_at EQUAL -1 AND line MATCHES "^#ifdef _WIN32")
            set(windows_at ${depth})
          endif()
        elseif(line MATCHES "^#else")
          if(depth EQUAL linux_only_at)
            set(linux_only_at -1)
          elseif(depth EQUAL windows_at)
            set(linux_only_at ${depth})
            set(windows_at -1)
          endif()
        elseif(line MATCHES "^#endif")
          if(depth EQUAL linux_only_at)
            set(linux_only_at -1)
          endif()
          if(depth EQUAL windows_at)
            set(windows_at -1)
          endif()
          math(EXPR depth "${depth} - 1")
        elseif(linux_only_at EQUAL -1)
          list(APPEND includes "${line}")
        endif()
      endforeach()
      foreach(line IN LISTS includes)
        if(line MATCHES "^#include \"fixture/(http_types|http_wire|host_protocol|account_types)\\.hpp\"")
          # tarvel_fixture_types: built everywhere.
        elseif(line MATCHES "^#include \"fixture/")
          set(uses_fixture TRUE)
        elseif(line MATCHES "^#include \"([^/\"]+)\"")
          set(local "${PROJECT_SOURCE_DIR}/tests/${area}/${CMAKE_MATCH_1}")
          if(EXISTS "${local}" AND NOT local IN_LIST seen)
            list(APPEND queue "${local}")
          endif()
        endif()
      endforeach()
    endwhile()
    if(uses_fixture)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
      message(STATUS "Left out (needs the fixture servers, not built here): ${rel}")
    else()
      list(APPEND kept "${src}")
    endif()
  endforeach()
  set(${sources_var} "${kept}" PARENT_SCOPE)
endfunction()

# Seconds one test may take before ctest stops it as hung (sanitizers and wine are slow).
set(TARVEL_TEST_TIMEOUT 120 CACHE STRING "Time limit of one test in seconds")

# tarvel_test_area(AREA LIBS...): one GoogleTest executable per folder tests/AREA, made of its
# *_test.cpp files and the shared test support library.
function(tarvel_test_area area)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${area}/*_test.cpp")
  if(NOT TARGET tarvel_fixture)
    tarvel_drop_fixture_tests(sources "${area}")
  endif()
  if(NOT sources)
    return()
  endif()
  set(target "${area}_tests")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE tarvel_test_support ${ARGN} GTest::gtest GTest::gmock
                                          GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM tarvel_test_support)
  tarvel_unity(${target})
  # Every test has a time limit, so a hang fails that test fast instead of holding the run.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
                                  TIMEOUT ${TARVEL_TEST_TIMEOUT}
                       DISCOVERY_TIMEOUT 60)
endfunction()
