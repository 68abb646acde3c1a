# Debian's hardening, the flags dpkg-buildflags gives its own packages: fortified
# libc calls, a strong stack protector, format strings checked, relocations made
# read-only and bound at start, a position-independent executable. They are set
# here rather than read from dpkg-buildflags at configure time, so that the program
# is built the same whether dpkg-dev happens to be installed or not; the package
# test runs hardening-check on the packed program.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# Fortify level 3 (GCC 12) checks calls whose buffer sizes are known only at run
# time too; at Debian 12's level 2 the compiler proves every call of this program
# safe or unknowable, so nothing is checked and hardening-check finds no fortified
# call. glibc fortifies only optimised code (and warns otherwise); under the
# sanitizers ASan's own checks of those calls take its place; flags given by a
# packager that already choose a level are left alone.
if(NOT KELTRUNE_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=3>)
endif()
