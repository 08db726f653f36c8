# Removes what cmake --install put in place, as its install manifest lists
# it: every file and symbolic link, one path a line. A symbolic link is
# removed itself, never what it points to; a path that is already gone is
# reported and passed over, and one that is a folder now is left alone
# and fails the removal. Folders stay, since others may share them
# (PREFIX/bin, PREFIX/share/man/man1).
#
#   cmake -DMANIFEST=BUILD/install_manifest.txt -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "no install manifest ${MANIFEST}: nothing was installed from this build")
endif()
file(STRINGS "${MANIFEST}" installed)
set(failed "")
foreach(path IN LISTS installed)
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      list(APPEND failed "${path} (a folder now, left alone)")
      continue()
    endif()
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      list(APPEND failed "${path}")
    endif()
  else()
    message(STATUS "Not there: ${path}")
  endif()
endforeach()
if(failed)
  string(REPLACE ";" "\n  " failed "${failed}")
  message(FATAL_ERROR "could not remove:\n  ${failed}")
endif()
