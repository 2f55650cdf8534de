# The meta-schemas the validator carries (editor/schema/MetaSchemas.cpp includes the generated table).
file(GLOB_RECURSE TREEBRACE_METASCHEMA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/editor/schema/metaschemas/*.json)
set(TREEBRACE_METASCHEMA_INC ${CMAKE_BINARY_DIR}/generated/MetaSchemas.inc)
add_custom_command(OUTPUT ${TREEBRACE_METASCHEMA_INC}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/editor/schema/metaschemas
          -DOUTPUT=${TREEBRACE_METASCHEMA_INC} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedMetaSchemas.cmake
  DEPENDS ${TREEBRACE_METASCHEMA_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedMetaSchemas.cmake
  COMMENT "Embedding the JSON Schema meta-schemas")
target_sources(treebrace_core PRIVATE ${TREEBRACE_METASCHEMA_INC})
target_include_directories(treebrace_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
