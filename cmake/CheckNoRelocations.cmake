# cmake -DREADELF=... -DBINARY=... -P CheckNoRelocations.cmake
# Fails when BINARY has any relocation left for a loader to apply: it is started with none.
execute_process(COMMAND ${READELF} --relocs --wide ${BINARY}
  OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${BINARY}")
endif()
if(NOT relocations MATCHES "There are no relocations in this file")
  file(REMOVE ${BINARY})
  message(FATAL_ERROR "${BINARY} has relocations, which nothing would apply at start-up:\n${relocations}")
endif()
