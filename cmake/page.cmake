# The page: built with npm from ui/ and compiled into the launcher as a GResource.
#
# `npm ci` runs only when ui/node_modules is missing or ui/package-lock.json changed (npm writes
# node_modules/.package-lock.json on every install). `npm run build` writes ui/dist, which is then
# listed and compiled into a C source by glib-compile-resources. Without a ui/package.json a small
# stand-in page from src/window/fallback_page is embedded instead, so the shell always has a page.
#
# tarvel_page_resources(TARGET): adds the compiled page to TARGET.

find_program(TARVEL_NPM npm)
find_program(TARVEL_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

function(tarvel_page_resources target)
  set(ui_dir "${PROJECT_SOURCE_DIR}/ui")
  set(out_dir "${CMAKE_BINARY_DIR}/page")
  set(out_c "${out_dir}/page_resources.c")
  if(EXISTS "${ui_dir}/package.json")
    if(NOT TARVEL_NPM)
      message(FATAL_ERROR "npm is needed to build the page (ui/package.json)")
    endif()
    set(installed "${ui_dir}/node_modules/.package-lock.json")
    add_custom_command(
      OUTPUT "${installed}"
      COMMAND "${TARVEL_NPM}" ci --no-audit --no-fund --loglevel=error
      DEPENDS "${ui_dir}/package-lock.json" "${ui_dir}/package.json"
      WORKING_DIRECTORY "${ui_dir}"
      COMMENT "Installing the page's packages (npm ci)"
      VERBATIM)
    file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS
         "${ui_dir}/src/*" "${ui_dir}/public/*" "${ui_dir}/i18n/*" "${ui_dir}/assets/*")
    file(GLOB page_configs CONFIGURE_DEPENDS "${ui_dir}/index.html" "${ui_dir}/vite.config.*"
         "${ui_dir}/tsconfig*.json")
    set(source_dir "${ui_dir}/dist")
    set(build_step COMMAND "${TARVEL_NPM}" run --silent build)
    set(depends "${installed}" ${page_inputs} ${page_configs})
  else()
    set(source_dir "${PROJECT_SOURCE_DIR}/src/window/fallback_page")
    file(GLOB_RECURSE depends CONFIGURE_DEPENDS "${source_dir}/*")
    set(build_step)
  endif()
  add_custom_command(
    OUTPUT "${out_c}"
    ${build_step}
    COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${source_dir} -DOUTPUT=${out_c}
            -DCOMPILER=${TARVEL_GLIB_COMPILE_RESOURCES} -P "${PROJECT_SOURCE_DIR}/cmake/page_resources.cmake"
    DEPENDS ${depends} "${PROJECT_SOURCE_DIR}/cmake/page_resources.cmake"
    WORKING_DIRECTORY "${ui_dir}"
    COMMENT "Building the page and embedding it"
    VERBATIM)
  # The generated C is not held to the project's warning flags.
  add_library(${target}_page OBJECT "${out_c}")
  target_link_libraries(${target}_page PRIVATE PkgConfig::TARVEL_GTK)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:${target}_page>)
endfunction()
