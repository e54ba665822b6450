# cmake -DREADELF=... -DBINARY=... [-DAPPLIED=TYPE;...] -P CheckNoRelocations.cmake
# Fails when BINARY has any relocation left for a loader to apply: it is started with none. Only
# the types in APPLIED pass, which the CPU's own start code applies itself (cpu.cmake).
cmake_minimum_required(VERSION 3.25)
# readelf's words are read below: in the builder's language they would not be found.
set(ENV{LC_ALL} C)
execute_process(COMMAND ${READELF} --relocs --wide ${BINARY}
  OUTPUT_VARIABLE relocations RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${BINARY}")
endif()
string(REGEX MATCHALL "\n *[0-9a-f]+ +[0-9a-f]+ +R_[A-Z0-9_]+" entries "${relocations}")
set(unapplied "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "R_[A-Z0-9_]+$" type "${entry}")
  if(NOT type IN_LIST APPLIED)
    string(APPEND unapplied "${entry}")
  endif()
endforeach()
if(unapplied OR (NOT entries AND NOT relocations MATCHES "There are no relocations in this file"))
  file(REMOVE ${BINARY})
  message(FATAL_ERROR "${BINARY} has relocations, which nothing would apply at start-up:\n${relocations}")
endif()
