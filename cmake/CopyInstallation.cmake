# Copies the repository's installation data into the program folder. Files an
# installation has changed (the database, the log, a local zirarivada.ini) are kept.
# The report templates come from installation/reports (reports/ of the
# repository holds the program's code).
file(MAKE_DIRECTORY ${DST} ${DST}/reports)
foreach(dir html exports wiki uploads dokumente)
  if(IS_DIRECTORY ${SRC}/${dir})
    file(COPY ${SRC}/${dir} DESTINATION ${DST})
  else()
    file(MAKE_DIRECTORY ${DST}/${dir})
  endif()
endforeach()
file(GLOB control_files ${SRC}/installation/*)
foreach(f ${control_files})
  get_filename_component(name ${f} NAME)
  if(name STREQUAL "zirarivada.ini" AND EXISTS ${DST}/${name})
    continue()
  endif()
  file(COPY ${f} DESTINATION ${DST})
endforeach()

# The embedded engine's folder: installation/firebird holds its firebird.conf;
# its character sets come from the system's Firebird. A copy, not a link: the
# engine knows a loaded module by its resolved path and would not find a
# link's target again.
file(MAKE_DIRECTORY ${DST}/firebird/intl)
file(COPY_FILE ${FIREBIRD_INTL_MODULE} ${DST}/firebird/intl/libfbintl.so ONLY_IF_DIFFERENT)

# Client libraries come from npm (package.json; scripts/build.sh runs npm ci).
# The program folder gets only their distribution files. Metro UI's files
# stand whole in html/metro/vollstaendig; the pages link the cut stylesheets
# the build writes into html/metro (cmake/PurgeMetro.cmake).
set(npm ${SRC}/node_modules)
if(EXISTS ${npm}/metro4/build/metro.css AND EXISTS ${npm}/leaflet/dist/leaflet.js
   AND EXISTS ${npm}/@geoman-io/leaflet-geoman-free/dist/leaflet-geoman.min.js)
  file(COPY ${npm}/metro4/build/metro.css ${npm}/metro4/build/icons.css
            ${npm}/metro4/build/metro.js DESTINATION ${DST}/html/metro/vollstaendig)
  file(COPY ${npm}/leaflet/dist/leaflet.css ${npm}/leaflet/dist/leaflet.js
            ${npm}/leaflet/dist/images DESTINATION ${DST}/html/leaflet)
  # The drawing tools of the situation map: one self-contained script.
  set(geoman ${npm}/@geoman-io/leaflet-geoman-free/dist)
  file(COPY ${geoman}/leaflet-geoman.css ${geoman}/leaflet-geoman.min.js
            DESTINATION ${DST}/html/leaflet-geoman)
else()
  message(WARNING "node_modules is missing: run 'npm ci' in ${SRC} for Metro UI, Leaflet and Leaflet-Geoman")
endif()
