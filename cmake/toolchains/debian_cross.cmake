# The part the cross toolchain files share: Debian's cross compiler for
# VORLIX_TRIPLE, the target's libraries under /usr/VORLIX_TRIPLE, and
# VORLIX_QEMU to run what is built. The emulator keeps a date library
# preloaded into it (faketime) out of the emulated program, whose loader
# could not load a library of the build machine. Where the target's own
# Debian libraries are installed too (dpkg --add-architecture, for making
# packages), the loader's cache would pick their C library under
# /lib/VORLIX_TRIPLE, of another build than the loader of the cross
# toolchain: a forked child then spun before it could exec. The library
# path keeps the loader and the libraries of the cross toolchain together.
set(CMAKE_C_COMPILER ${VORLIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORLIX_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VORLIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VORLIX_QEMU} -L /usr/${VORLIX_TRIPLE} -U LD_PRELOAD
    -E LD_LIBRARY_PATH=/usr/${VORLIX_TRIPLE}/lib)
