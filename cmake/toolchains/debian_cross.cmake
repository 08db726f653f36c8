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
# VORLIX_QEMU_PREFIX names a prefix instead where the runtime cannot be
# installed so (tools/cross_test.sh then runs the suite as an unprivileged
# user, whose runs walk no path from "/").
if(NOT VORLIX_QEMU_PREFIX)
  set(VORLIX_QEMU_PREFIX /)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${VORLIX_QEMU} -L ${VORLIX_QEMU_PREFIX} -U LD_PRELOAD)
