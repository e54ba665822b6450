# Finds the LLVM installation, /usr/lib/llvm-<version>, that the Windows build and its checks use:
# on a Debian release that cmake/debian-releases.txt lists, exactly the version its row names (the
# one the scripts install and the release's build record lists), whatever else is installed; on
# any other system, HI_LLVM_VERSION if it is given, or else the newest there, 16 at least (the
# oldest whose lld writes the hardened hi.exe: its load configuration and CET compatibility).
#   hi_find_llvm(<variable>)  sets <variable> to that LLVM's bin directory, or to <variable>-NOTFOUND
set(HI_LLVM_TOOLS clang clang++ ld.lld lld-link llvm-ar llvm-ranlib llvm-strip llvm-windres llvm-dlltool
                  llvm-readobj llvm-objdump)
set(HI_LLVM_OLDEST 16)

include(${CMAKE_CURRENT_LIST_DIR}/DebianReleases.cmake)

# Sets <variable> to the LLVM version that this machine's Debian release's row names, or to "" when
# the table has no row for it.
function(hi_release_llvm_version variable)
  hi_this_debian_codename(codename)
  hi_debian_release_fact("${codename}" llvm version)
  set(${variable} "${version}" PARENT_SCOPE)
endfunction()

# Whether LLVM's installation `installation` has every tool the build uses.
function(hi_llvm_complete installation variable)
  set(complete TRUE)
  foreach(tool IN LISTS HI_LLVM_TOOLS)
    if(NOT EXISTS ${installation}/bin/${tool})
      set(complete FALSE)
    endif()
  endforeach()
  set(${variable} ${complete} PARENT_SCOPE)
endfunction()

function(hi_find_llvm variable)
  set(found "${variable}-NOTFOUND")
  hi_release_llvm_version(wanted)
  if(HI_LLVM_VERSION)
    set(wanted ${HI_LLVM_VERSION})
  endif()
  if(wanted)
    hi_llvm_complete(/usr/lib/llvm-${wanted} complete)
    if(complete)
      set(found /usr/lib/llvm-${wanted}/bin)
    endif()
    set(${variable} ${found} PARENT_SCOPE)
    return()
  endif()
  file(GLOB installations LIST_DIRECTORIES true /usr/lib/llvm-*)
  set(found_version 0)
  foreach(installation IN LISTS installations)
    if(NOT installation MATCHES "/llvm-([0-9]+)$")
      continue()
    endif()
    set(version ${CMAKE_MATCH_1})
    if(version LESS HI_LLVM_OLDEST OR version LESS_EQUAL found_version)
      continue()
    endif()
    hi_llvm_complete(${installation} complete)
    if(complete)
      set(found ${installation}/bin)
      set(found_version ${version})
    endif()
  endforeach()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()

# The same, or a fatal error that says what is missing.
function(hi_require_llvm variable)
  hi_find_llvm(found)
  if(NOT found)
    list(JOIN HI_LLVM_TOOLS ", " tools)
    hi_release_llvm_version(wanted)
    if(HI_LLVM_VERSION)
      set(wanted ${HI_LLVM_VERSION})
    endif()
    if(wanted)
      set(which "LLVM ${wanted} (this Debian release's, cmake/debian-releases.txt, or HI_LLVM_VERSION)")
    else()
      set(which "LLVM ${HI_LLVM_OLDEST} or later")
    endif()
    message(FATAL_ERROR "No ${which} with all of ${tools} under /usr/lib/llvm-*: "
                        "the Windows build needs Debian's clang, lld and llvm packages of one version "
                        "(scripts/test installs the ones of this Debian release).")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
