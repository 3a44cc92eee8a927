# The hardening Debian builds its own packages with (the flags dpkg-buildflags gives): fortified
# C library calls, a strong stack protector, probes that keep the stack from jumping over its
# guard page, control-flow protection on x86 (branch protection on 64-bit ARM), a read-only
# relocation table bound at start-up and a position-independent executable. Debian 13 builds
# with all of them, Debian 12 with all but the stack probes and control-flow protection; the
# program is built with all of them on both. Applied to every target of the Linux build; the
# Windows builds keep MinGW's defaults.
option(SLIDESHOW_HARDENING "Build with Debian's hardening flags" ON)

if(SLIDESHOW_HARDENING AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Format strings that could be attacker-controlled, the stack canary and the stack probes;
    # control-flow protection where the processor has it.
    add_compile_options(-Wformat -Werror=format-security -fstack-protector-strong
        -fstack-clash-protection)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
        add_compile_options(-fcf-protection)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
        add_compile_options(-mbranch-protection=standard)
    endif()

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
