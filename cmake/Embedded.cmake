# Files carried inside the program image (see host/embedded.h). Included from
# the top level: a generated source needs its rule in the target's directory.

# The update scripts and the schema, as text.
file(GLOB sql_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/admin/sql/*.sql)
set(embedded_sql ${CMAKE_BINARY_DIR}/generated/embeddedsql.cpp)
add_custom_command(OUTPUT ${embedded_sql}
  COMMAND ${CMAKE_COMMAND} -DOUT=${embedded_sql} -DTABLE=kEmbeddedSql
          -DDIR=${PROJECT_SOURCE_DIR}/admin/sql -DGLOB=*.sql
          -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
  DEPENDS ${sql_files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
  COMMENT "Embedding SQL scripts" VERBATIM)

# The tactical-sign pictures, drawn at build time.
add_executable(drawsigns ${PROJECT_SOURCE_DIR}/tools/drawsigns.cpp)
target_link_libraries(drawsigns PRIVATE Qt6::Gui)
# A tool of the build, not part of the program: in a sanitizer tree it would
# only report on Qt's own uninstrumented threads.
target_compile_options(drawsigns PRIVATE -fno-sanitize=all)
target_link_options(drawsigns PRIVATE -fno-sanitize=all)
set(embedded_signs ${CMAKE_BINARY_DIR}/generated/embeddedsigns.cpp)
add_custom_command(OUTPUT ${embedded_signs}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:drawsigns> ${embedded_signs}
  DEPENDS drawsigns
  COMMENT "Drawing tactical signs" VERBATIM)

target_sources(zirarivada_core PRIVATE ${embedded_sql} ${embedded_signs})
