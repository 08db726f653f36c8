# Cross build for 64-bit ARM (a Raspberry Pi 3, 4 or 5 with a 64-bit
# system, an ARM server) with Debian's g++-aarch64-linux-gnu; the tests run
# under qemu-user with the target's libraries from /usr/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORLIX_TRIPLE aarch64-linux-gnu)
set(VORLIX_QEMU qemu-aarch64)
set(VORLIX_LOADER ld-linux-aarch64.so.1)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
