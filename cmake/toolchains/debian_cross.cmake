# The part the cross toolchain files share: Debian's cross compiler for
# VORLIX_TRIPLE, the target's libraries under /usr/VORLIX_TRIPLE, and
# VORLIX_QEMU to run what is built, on the target's runtime libraries as
# installed for its architecture (tools/cross_test.sh installs them): "-L /"
# gives the emulator no prefix, which it would take for "/" itself. The
# emulator keeps a date library preloaded into it (faketime) out of the
# emulated program, whose loader could not load a library of the build
# machine.
set(CMAKE_C_COMPILER ${VORLIX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VORLIX_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VORLIX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VORLIX_QEMU} -L / -U LD_PRELOAD)
