# What cmake --install puts in place beside the programs, the Debian
# package made from it (CPack), and the uninstall target.
#
# By default the manual pages are installed as they are, under
# PREFIX/share/man/man1. With -DVORLIX_DEBIAN_PACKAGE=ON the build lays out
# the Debian package instead, under /usr: the manual pages gzipped, the
# systemd service and timer in /usr/lib/systemd/system (installed, not
# enabled), the example board and the script for scheduled runs in
# /usr/share/doc/vorlix/examples, the copyright file and the changelog; then
# `cpack` in the build folder writes vorlix_VERSION_ARCH.deb
# (tools/make_packages.sh builds the three packages).

option(VORLIX_DEBIAN_PACKAGE "Lay out the install as the Debian package and set up cpack" OFF)

if(NOT VORLIX_DEBIAN_PACKAGE)
  install(FILES man/vorlix.1 man/vorlix-view.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  # The tests install the plain layout and check it file by file.
  if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    message(FATAL_ERROR "VORLIX_DEBIAN_PACKAGE needs -DBUILD_TESTING=OFF")
  endif()
  set(VORLIX_PACKAGE_PREFIX /usr)
  set(VORLIX_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)

  # The Debian name of the target's architecture.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(VORLIX_DEB_ARCH_DEFAULT amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(VORLIX_DEB_ARCH_DEFAULT arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(VORLIX_DEB_ARCH_DEFAULT armhf)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    set(VORLIX_DEB_ARCH_DEFAULT i386)
  else()
    set(VORLIX_DEB_ARCH_DEFAULT ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(VORLIX_DEB_ARCH ${VORLIX_DEB_ARCH_DEFAULT} CACHE STRING
      "Debian architecture of the package")

  # Files made at build time: the gzipped manual pages and changelog.
  set(VORLIX_GZIPPED "")
  foreach(source man/vorlix.1 man/vorlix-view.1 cmake/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/debian/${name}.gz)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${source}
              -DOUTPUT=${output} -P ${CMAKE_CURRENT_LIST_DIR}/gzip_file.cmake
      DEPENDS ${source} ${CMAKE_CURRENT_LIST_DIR}/gzip_file.cmake
      VERBATIM)
    list(APPEND VORLIX_GZIPPED ${output})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/debian)
  add_custom_target(vorlix_debian_files ALL DEPENDS ${VORLIX_GZIPPED})
  list(GET VORLIX_GZIPPED 0 VORLIX_PAGE_GZ)
  list(GET VORLIX_GZIPPED 1 VORLIX_VIEW_PAGE_GZ)
  list(GET VORLIX_GZIPPED 2 VORLIX_CHANGELOG_GZ)
  install(FILES ${VORLIX_PAGE_GZ} ${VORLIX_VIEW_PAGE_GZ}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The units as in examples/systemd, with ExecStart naming the program
  # where the package puts it.
  foreach(unit vorlix.service vorlix.timer)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/examples/systemd/${unit})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    if(unit STREQUAL "vorlix.service")
      string(REGEX REPLACE "\nExecStart=[^ \n]*/vorlix( |\n)"
             "\nExecStart=${VORLIX_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorlix\\1"
             replaced "${text}")
      if(NOT replaced MATCHES "\nExecStart=${VORLIX_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/vorlix[ \n]")
        message(FATAL_ERROR "no ExecStart line that runs vorlix in ${source}")
      endif()
      set(text "${replaced}")
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/${unit} "${text}")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/${unit}
            DESTINATION lib/systemd/system)
  endforeach()

  # Stripped as Debian strips programs, without the compilers' notes.
  install(CODE "
    foreach(program vorlix vorlix-view)
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                              --remove-section=.note --strip-unneeded \"\${path}\"
                      RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"could not strip \${path}\")
      endif()
    endforeach()")
  install(FILES examples/vorlix.cfg examples/download.log examples/header.txt
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(PROGRAMS examples/nightly.sh DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(FILES ${VORLIX_DEBIAN_DIR}/copyright ${VORLIX_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME vorlix)
  # The version of project() in CMakeLists.txt, which the title line shows.
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGING_INSTALL_PREFIX ${VORLIX_PACKAGE_PREFIX})
  set(CPACK_PACKAGE_CONTACT
      "VORLIX maintainers <maintainers@users.noreply.c-seed-3cac160e.example>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "hot-files bulletin compiler for dial-up bulletin boards")
  set(CPACK_PACKAGE_DESCRIPTION
      "VORLIX reads the download log of a bulletin board, counts the downloads
of each file over the last months and writes a bulletin of the thirty most
downloaded files: a box-drawn, colour-coded table in code page 437 with
@X colour codes, below the operator's header lines. It is run by hand, from
cron or from the systemd timer of this package, which is installed but not
enabled. vorlix-view shows such a bulletin on a terminal or as a web page.
It reads download logs compressed with gzip, bzip2, xz and zstd, as log
rotation leaves them.")
  if(VORLIX_DEB_ARCH STREQUAL "armhf")
    # Debian's armhf toolchain and libraries are ARMv7: on an ARMv6 Pi the
    # programs would stop with an illegal instruction, so the package says
    # so and its preinst refuses such a processor.
    string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
This package needs an ARMv7 processor or later: a Raspberry Pi 2, 3, 4, 5
or Zero 2 with a 32-bit system. It refuses to install on an ARMv6 Pi 1,
Zero or Zero W; build vorlix from source there, as its README shows.")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${VORLIX_DEBIAN_DIR}/armhf/preinst)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VORLIX_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs load, with the lowest versions their
  # symbols need, as dpkg-shlibdeps finds them: a system whose C library is
  # too old refuses the package.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  include(CPack)
endif()

# cmake --build BUILD --target uninstall removes what cmake --install put
# in place from this build.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_CURRENT_BINARY_DIR}/install_manifest.txt
          -P ${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake
  VERBATIM)
