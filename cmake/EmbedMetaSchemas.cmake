# Writes the meta-schemas of editor/schema/metaschemas into a C++ table (MetaSchemas.inc), so that
# the program carries them and never reads them from a file or the network.
# Run as: cmake -DSOURCE_DIR=... -DOUTPUT=... -P EmbedMetaSchemas.cmake
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.json)
list(SORT files)
set(out "// Generated from editor/schema/metaschemas by cmake/EmbedMetaSchemas.cmake.\n")
foreach(f ${files})
  file(READ ${SOURCE_DIR}/${f} text)
  string(REGEX REPLACE "\\.json$" "" name ${f})
  string(APPEND out "{\"${name}\", R\"tbmeta(${text})tbmeta\"},\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${out}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
