# `--target package`: from a Linux build, hi-<version>-Linux-<cpu>.tar.gz, the Debian package
# hi_<version>-<revision>_<architecture>.deb and the RPM package hi-<version>-<release>.<arch>.rpm
# (hi-1.0.0-Linux-x86_64.tar.gz, hi_1.0.0-1_amd64.deb and hi-1.0.0-1.x86_64.rpm natively;
# cmake/linux-architectures.txt names the others); from each Windows preset, hi-<version>-<zip>.zip
# (hi-1.0.0-win64.zip from `windows`; the zip column of the CPU's row of cmake/windows-cpus.txt).
#
# What goes where is chosen by install component:
#   program    bin/hi or bin/hi.exe                          every package
#   documents  share/doc/hi/README.md and LICENSE            the archives
#   manual     share/man/man1/hi.1                           the Linux archive
#   debian     the manual page gzipped, README.md, DEP-5 copyright, changelog.Debian.gz and
#              lintian overrides, as Debian policy has them   the .deb
#   rpm        the manual page gzipped, README.md, and LICENSE among the licences, marked as
#              such, as RPM distributions have them          the .rpm
# `cmake --install` without a component installs all but `debian` and `rpm`.
set(HI_MAINTAINER_NAME "${HI_PUBLISHER}" CACHE STRING "The packages' maintainer")
set(HI_MAINTAINER_EMAIL "${HI_PUBLISHER_EMAIL}" CACHE STRING "The packages' maintainer's address")
set(HI_MAINTAINER "${HI_MAINTAINER_NAME} <${HI_MAINTAINER_EMAIL}>")
set(HI_DEBIAN_REVISION 1)

set(CPACK_PACKAGE_NAME hi)
set(CPACK_PACKAGE_VENDOR "${HI_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${HI_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# hi.exe is linked stripped already, with its header's checksum, which a strip would clear.
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageContents.cmake)
# CPack before 4.3 writes the building user's uid and gid into tar and zip entries; this puts
# them right after the fact (the Debian generator already writes root).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NormalizeArchives.cmake)
set(CPACK_HI_BINARY_DIR "${PROJECT_BINARY_DIR}")
set(CPACK_HI_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME hi-${PROJECT_VERSION}-${HI_WINDOWS_PACKAGE_SUFFIX})
else()
  set(CPACK_GENERATOR TGZ DEB RPM)
  set(CPACK_PACKAGE_FILE_NAME hi-${PROJECT_VERSION}-Linux-${HI_ARCHITECTURE_PACKAGE_CPU})
endif()

# Debian: one binary package, no dependencies (the program is static), root-owned files.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HI_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${HI_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HI_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The packages' long description, in paragraphs; each package format writes it its own way.
set(HI_PACKAGE_DESCRIPTION "hi decodes a built-in greeting from UTF-8, takes its fourth code point,
U+1F469 WOMAN, and writes it alone, encoded as UTF-8, with a line end:
the same five bytes on every run, whatever the arguments, standard input,
environment or locale. When standard output is closed, full, a broken
pipe or a file at its size limit, it writes nothing more and still exits 0.

The program is a static executable with no C runtime: it starts, makes
three system calls and exits.")
# The synopsis is the Debian-style one that PackageContents.cmake sets; this is the extended part,
# where a line holding a full stop parts paragraphs.
string(REPLACE "\n\n" "\n.\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${HI_PACKAGE_DESCRIPTION}")

# RPM: one binary package under the names RPM distributions give their architectures, no
# dependencies, root-owned files. No build host or build time of this machine's goes in: the times
# come from SOURCE_DATE_EPOCH when it is set. The program is stripped already (CPACK_STRIP_FILES,
# with the target's own strip), so rpmbuild's post-install steps, which would run this machine's
# tools on a foreign binary, are left out.
set(HI_RPM_RELEASE 1)
set(CPACK_RPM_FILE_NAME hi-${PROJECT_VERSION}-${HI_RPM_RELEASE}.${HI_ARCHITECTURE_RPM_ARCH}.rpm)
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${HI_ARCHITECTURE_RPM_ARCH})
set(CPACK_RPM_PACKAGE_RELEASE ${HI_RPM_RELEASE})
set(CPACK_RPM_PACKAGE_LICENSE ${HI_LICENSE})
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
set(CPACK_RPM_PACKAGE_SUMMARY "Print the character U+1F469 WOMAN on a line of its own")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${HI_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
set(CPACK_RPM_SPEC_INSTALL_POST /bin/true)
# No links under /usr/lib/.build-id: nothing else of ours would find the program by its build ID.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define packager ${HI_MAINTAINER}")
# Directories that the system owns, which the package only puts files in.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/licenses /usr/share/man /usr/share/man/man1)
set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/hi/LICENSE" "%doc /usr/share/doc/hi/README.md")

if(NOT WIN32)
  install(FILES doc/hi.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

  # Debian wants the manual page and the changelog compressed, with no name or time in the gzip header;
  # the RPM package takes the same compressed page.
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  configure_file(packaging/debian/copyright ${debian_dir}/copyright @ONLY)
  configure_file(packaging/debian/changelog.in ${debian_dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${debian_dir}/hi.1.gz ${debian_dir}/changelog.Debian.gz
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/doc/hi.1 > ${debian_dir}/hi.1.gz
    COMMAND gzip -9nc ${debian_dir}/changelog > ${debian_dir}/changelog.Debian.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/hi.1 ${debian_dir}/changelog
    VERBATIM)
  add_custom_target(hi_debian_files ALL DEPENDS ${debian_dir}/hi.1.gz ${debian_dir}/changelog.Debian.gz)
  install(FILES ${debian_dir}/hi.1.gz DESTINATION share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES README.md ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
          DESTINATION share/doc/hi COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME hi
          COMPONENT debian EXCLUDE_FROM_ALL)

  install(FILES ${debian_dir}/hi.1.gz DESTINATION share/man/man1 COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES README.md DESTINATION share/doc/hi COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION share/licenses/hi COMPONENT rpm EXCLUDE_FROM_ALL)
endif()

include(CPack)
