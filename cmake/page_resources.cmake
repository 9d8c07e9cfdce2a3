# Lists every file of the built page and compiles them into one GResource C source.
# Invoked at build time: cmake -DSOURCE_DIR=... -DOUTPUT=... -DCOMPILER=... -P page_resources.cmake
# The files live under /net/tarvel/launcher/page/ with their paths relative to SOURCE_DIR.
if(NOT EXISTS "${SOURCE_DIR}/index.html")
  message(FATAL_ERROR "the page build left no ${SOURCE_DIR}/index.html")
endif()
file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/net/tarvel/launcher/page\">\n")
foreach(f IN LISTS files)
  string(REPLACE "&" "&amp;" escaped "${f}")
  string(REPLACE "<" "&lt;" escaped "${escaped}")
  string(APPEND xml "    <file>${escaped}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${OUTPUT}.xml" "${xml}")
execute_process(
  COMMAND "${COMPILER}" --sourcedir=${SOURCE_DIR} --generate-source --c-name=tarvel_page
          --target=${OUTPUT}.new "${OUTPUT}.xml"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "glib-compile-resources failed (${rc})")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
