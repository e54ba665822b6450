# Finds the newest of Debian's LLVM installations, /usr/lib/llvm-<version>, that has every tool the
# Windows build and its checks use. Which version is installed is the Debian release's choice
# (scripts/lib/packages.sh); nothing else names it. 16 is the oldest whose lld writes the hardened
# hi.exe (its load configuration and CET compatibility).
#   hi_find_llvm(<variable>)  sets <variable> to that LLVM's bin directory, or to <variable>-NOTFOUND
set(HI_LLVM_TOOLS clang clang++ ld.lld lld-link llvm-ar llvm-ranlib llvm-strip llvm-windres llvm-dlltool
                  llvm-readobj llvm-objdump)
set(HI_LLVM_OLDEST 16)

function(hi_find_llvm variable)
  file(GLOB installations LIST_DIRECTORIES true /usr/lib/llvm-*)
  set(found "${variable}-NOTFOUND")
  set(found_version 0)
  foreach(installation IN LISTS installations)
    if(NOT installation MATCHES "/llvm-([0-9]+)$")
      continue()
    endif()
    set(version ${CMAKE_MATCH_1})
    if(version LESS HI_LLVM_OLDEST OR version LESS_EQUAL found_version)
      continue()
    endif()
    set(complete TRUE)
    foreach(tool IN LISTS HI_LLVM_TOOLS)
      if(NOT EXISTS ${installation}/bin/${tool})
        set(complete FALSE)
      endif()
    endforeach()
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
    message(FATAL_ERROR "No LLVM ${HI_LLVM_OLDEST} or later with all of ${tools} under /usr/lib/llvm-*: "
                        "the Windows build needs Debian's clang, lld and llvm packages of one version "
                        "(scripts/test installs the ones of this Debian release).")
  endif()
  set(${variable} ${found} PARENT_SCOPE)
endfunction()
