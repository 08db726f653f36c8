# Cross build for 32-bit ARM with hard float (a Raspberry Pi with a 32-bit
# system) with Debian's g++-arm-linux-gnueabihf; the tests run under
# qemu-user with the target's libraries from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VORLIX_TRIPLE arm-linux-gnueabihf)
set(VORLIX_QEMU qemu-arm)
set(VORLIX_LOADER ld-linux-armhf.so.3)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
