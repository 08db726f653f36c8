# The part the cross toolchain files share: Debian's cross compiler for
# VORLIX_TRIPLE, the target's libraries under /usr/VORLIX_TRIPLE, and
# VORLIX_QEMU to run what is built through that folder's loader
# VORLIX_LOADER, which is given the folder of the libraries. The emulator keeps
# a date library preloaded into it (faketime) out of the emulated program,
# whose loader could not load a library of the build machine.
#
# The target's own Debian libraries, installed as foreign architectures
# (dpkg --add-architecture, then zlib1g-dev:ARCH and the rest), are found
# too: their libraries in /usr/lib/VORLIX_TRIPLE under the root folder, and
# their headers in /usr/include, which Debian's cross compiler searches
# after its own folders.
#
# The loader is started by its path rather than found through a prefix
# (qemu -L) that the emulator puts in front of every absolute path: such a
# prefix turns "/" into /usr/VORLIX_TRIPLE, so that a walk of a path from
# the root folder down, as a root run makes, found other folders than the
# kernel does. The library path also keeps the loader and the libraries of
# the cross toolchain together where the target's own Debian libraries are
# installed too: the cache would pick their C library, of another build
# than the loader, and a forked child then spun before it could exec. The
# target's Debian libraries (zlib and the other decompressors) come after
# them, from their own folder.
set(CMAKE_C_COMPILER ${VORLIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORLIX_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORLIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VORLIX_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VORLIX_QEMU} -U LD_PRELOAD /usr/${VORLIX_TRIPLE}/lib/${VORLIX_LOADER}
    --library-path /usr/${VORLIX_TRIPLE}/lib:/usr/lib/${VORLIX_TRIPLE})
