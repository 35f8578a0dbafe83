# Writes Metro UI's stylesheets cut down to the rules the pages can use, and
# its icon font to the glyphs they draw, into the program folder's html/metro
# (tools/purgemetro.js). Without Metro UI in node_modules
# CopyInstallation.cmake has warned already.
if(NOT EXISTS ${SRC}/node_modules/metro4/build/metro.css)
  return()
endif()
if(NOT NODE OR NOT EXISTS ${SRC}/node_modules/purgecss/package.json
   OR NOT EXISTS ${SRC}/node_modules/subset-font/package.json)
  message(WARNING "node, PurgeCSS or subset-font is missing: run 'npm ci' in ${SRC}; the pages find no Metro UI stylesheets")
  return()
endif()
execute_process(COMMAND ${NODE} ${SRC}/tools/purgemetro.js ${DST}/html/metro COMMAND_ERROR_IS_FATAL ANY)
