# Cross build for 64-bit big-endian s390x with Debian's g++-s390x-linux-gnu;
# the tests run under qemu-user with the target's libraries from
# /usr/s390x-linux-gnu. It shows what the byte order changes.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VORLIX_TRIPLE s390x-linux-gnu)
set(VORLIX_QEMU qemu-s390x)
set(VORLIX_LOADER ld64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
