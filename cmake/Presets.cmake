# CMakePresets.json against the tables of targets, at every configure: each row of
# cmake/linux-architectures.txt has its configure, build and test presets, linux-<architecture>,
# the configure preset inheriting `cross` and naming the architecture (HI_ARCHITECTURE); each row of
# cmake/windows-cpus.txt has its configure and build presets, the configure preset inheriting
# `windows-base` with the toolchain file of the row's triple; and each preset of those kinds has
# its row. Fails, naming each difference.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxArchitectures.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/WindowsCpus.cmake)

# Appends to the caller's `problems` each kind of KINDS (configure, build, test) of which PRESET
# has no preset, saying it is WHAT's.
macro(hi_missing_presets what preset)
  foreach(kind ${ARGN})
    if(NOT "${preset}" IN_LIST ${kind}_names)
      list(APPEND problems "${what} has no ${kind} preset ${preset}")
    endif()
  endforeach()
endmacro()

function(hi_check_presets presets_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${presets_file})
  file(READ ${presets_file} presets)
  set(problems "")
  # The presets of each kind by name, and for each configure preset what the check reads of it.
  foreach(kind configure build test)
    set(${kind}_names "")
    string(JSON count LENGTH "${presets}" ${kind}Presets)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON name GET "${presets}" ${kind}Presets ${index} name)
      list(APPEND ${kind}_names ${name})
      if(kind STREQUAL configure)
        string(JSON inherits ERROR_VARIABLE none GET "${presets}" ${kind}Presets ${index} inherits)
        string(JSON toolchain ERROR_VARIABLE none GET "${presets}" ${kind}Presets ${index} toolchainFile)
        string(JSON architecture ERROR_VARIABLE none GET "${presets}" ${kind}Presets ${index} cacheVariables
               HI_ARCHITECTURE)
        set(inherits_${name} "${inherits}")
        set(toolchain_${name} "${toolchain}")
        set(architecture_${name} "${architecture}")
      endif()
    endforeach()
  endforeach()

  set(linux_presets "")
  foreach(architecture IN LISTS HI_LINUX_ARCHITECTURES)
    set(preset linux-${architecture})
    list(APPEND linux_presets ${preset})
    hi_missing_presets("the Linux architecture ${architecture}" ${preset} configure build test)
    if(preset IN_LIST configure_names AND NOT (inherits_${preset} STREQUAL "cross"
                                               AND architecture_${preset} STREQUAL architecture))
      list(APPEND problems "the configure preset ${preset} does not inherit cross and set HI_ARCHITECTURE to "
                           "${architecture}")
    endif()
  endforeach()
  set(windows_presets "")
  foreach(cpu IN LISTS HI_WINDOWS_CPUS)
    set(preset ${HI_WINDOWS_${cpu}_PRESET})
    list(APPEND windows_presets ${preset})
    hi_missing_presets("the Windows CPU ${cpu}" ${preset} configure build)
    string(REGEX REPLACE "-.*" "" triple_cpu "${HI_WINDOWS_${cpu}_TRIPLE}")
    set(toolchain "\${sourceDir}/cmake/toolchains/windows-${triple_cpu}.cmake")
    if(preset IN_LIST configure_names AND NOT (inherits_${preset} STREQUAL "windows-base"
                                               AND toolchain_${preset} STREQUAL toolchain))
      list(APPEND problems "the configure preset ${preset} does not inherit windows-base with the toolchain file "
                           "${toolchain}")
    endif()
  endforeach()
  # And the other way: each cross or Windows preset, of every kind, is a row's.
  foreach(kind configure build test)
    foreach(name IN LISTS ${kind}_names)
      if(name MATCHES "^linux-" AND NOT name IN_LIST linux_presets)
        list(APPEND problems "the ${kind} preset ${name} is no row's of cmake/linux-architectures.txt")
      elseif(name MATCHES "^windows" AND NOT name STREQUAL "windows-base" AND NOT name IN_LIST windows_presets)
        list(APPEND problems "the ${kind} preset ${name} is no row's of cmake/windows-cpus.txt")
      endif()
    endforeach()
  endforeach()
  foreach(name IN LISTS configure_names)
    if(inherits_${name} STREQUAL "cross" AND NOT name IN_LIST linux_presets)
      list(APPEND problems "the configure preset ${name} inherits cross but is no row's of cmake/linux-architectures.txt")
    elseif(inherits_${name} STREQUAL "windows-base" AND NOT name IN_LIST windows_presets)
      list(APPEND problems "the configure preset ${name} inherits windows-base but is no row's of cmake/windows-cpus.txt")
    endif()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " said)
    message(FATAL_ERROR "${presets_file} and the tables of targets disagree:\n  ${said}")
  endif()
endfunction()

# packaging/identity.json's "windows", the CPUs' release identity (their MSIs' UpgradeCodes), by
# the table's keys: the same CPUs, none missing and none more.
function(hi_check_windows_identity identity_file)
  file(READ ${identity_file} identity)
  string(JSON count LENGTH "${identity}" windows)
  set(named "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON cpu MEMBER "${identity}" windows ${index})
      list(APPEND named ${cpu})
    endforeach()
  endif()
  set(table ${HI_WINDOWS_CPUS})
  list(SORT named)
  list(SORT table)
  if(NOT named STREQUAL table)
    message(FATAL_ERROR "${identity_file} names the Windows CPUs ${named} under \"windows\", but "
                        "cmake/windows-cpus.txt has ${table}")
  endif()
endfunction()
