# The project's own code builds warning-free with the same flags natively and for mingw.
# -Wnull-dereference is left out: GCC 12 reports it on optimised paths that cannot occur.
add_library(quillon_warnings INTERFACE)
target_compile_options(quillon_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wnon-virtual-dtor
  -Wcast-align -Wunused -Woverloaded-virtual -Wdouble-promotion -Werror)
