# The hardening a Debian package's programs are built with (what dpkg-buildflags sets, by hand so that
# every build has it, make run's as much as the package's): a stack protector and stack clash checks,
# control-flow protection where the processor has it, checked string and memory functions, and
# relocations resolved and made read-only at start. The player is a network daemon; the window reads
# what the network sends. The Debian package's programs also lose their .comment section when packed
# (strip-comments.cmake).
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUILLORY_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
        add_compile_options(${flag})
    endif()
endforeach()
add_link_options(-Wl,-z,relro -Wl,-z,now)

# The checked functions need optimisation, and they would hide from the sanitizers and the fuzzer
# the very faults these look for: only optimised builds without them get _FORTIFY_SOURCE, at level 3
# where the compiler can size objects at run time, else 2.
if(NOT QUILLORY_SANITIZE AND NOT QUILLORY_FUZZ)
    set(CMAKE_REQUIRED_FLAGS "-O2")
    check_cxx_source_compiles("
        #include <cstddef>
        int main(int argc, char **) { char b[4]; return int(__builtin_dynamic_object_size(b + argc, 0)); }"
        QUILLORY_HAS_DYNAMIC_OBJECT_SIZE)
    unset(CMAKE_REQUIRED_FLAGS)
    if(QUILLORY_HAS_DYNAMIC_OBJECT_SIZE)
        set(fortify_level 3)
    else()
        set(fortify_level 2)
    endif()
    # A compiler that defines it already (as some distributions' do) would warn of a redefinition.
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")
endif()
