# Run by cpack after packaging (CPACK_POST_BUILD_SCRIPTS). CPack before 4.3 records the building
# user as the owner of every tar and zip entry, so two people building the same commit would get
# different archives. This packs each archive again from its own contents: entries owned by
# root (uid and gid 0), in name order, all with one time, the source's (below).
# The time every entry gets: SOURCE_DATE_EPOCH, else the last commit's time, else the earliest
# time a zip entry can hold (1980-01-01), never the time of the build.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(source_date "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${CPACK_HI_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE git_failed
                  ERROR_QUIET)
  if(git_failed OR NOT source_date MATCHES "^[0-9]+$")
    set(source_date 315532800)
  endif()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.(tar\\.gz|zip)$")
    continue()
  endif()
  set(work "${package}.normalize")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${package}" WORKING_DIRECTORY "${work}"
                  COMMAND_ERROR_IS_FATAL ANY)
  set(epoch "${source_date}")
  file(GLOB top RELATIVE "${work}" "${work}/*")
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${work}" "${work}/*")
  list(SORT entries)
  # Times in zip entries are local: pin the zone, and every entry's time, for both formats.
  set(ENV{TZ} UTC)
  execute_process(COMMAND touch -h -d "@${epoch}" ${entries} WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${package}")
  if(package MATCHES "\\.zip$")
    # -X leaves out the uid, gid and extra times; -D the directory entries.
    string(REPLACE ";" "\n" names "${entries}")
    file(WRITE "${work}.list" "${names}\n")
    execute_process(COMMAND zip -q -X -D -9 "${package}" -@ INPUT_FILE "${work}.list" WORKING_DIRECTORY "${work}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE "${work}.list")
  else()
    execute_process(
      COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch} --format=gnu -cf - ${top}
      COMMAND gzip -9n
      OUTPUT_FILE "${package}" WORKING_DIRECTORY "${work}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${work}")
endforeach()
