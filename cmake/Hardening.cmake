# The hardening Debian builds its own packages with (the flags dpkg-buildflags gives): fortified
# C library calls, a strong stack protector, a read-only relocation table bound at start-up and
# a position-independent executable. Applied to every target of the Linux build; the Windows
# builds keep MinGW's defaults.
option(SLIDESHOW_HARDENING "Build with Debian's hardening flags" ON)

if(SLIDESHOW_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Format strings that could be attacker-controlled, and the stack canary.
    add_compile_options(-Wformat -Werror=format-security -fstack-protector-strong)

    # The fortified calls need optimisation, and the sanitizers check the same calls better
    # without them; some compilers define the macro already, so it is set, not added.
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
        set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
        add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
    endif()

    add_link_options("LINKER:-z,relro" "LINKER:-z,now")

    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
