# Strict warnings for the project's own targets; errors too when SLIDESHOW_WERROR is on.
function(slideshow_enable_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
        -Wnull-dereference -Wimplicit-fallthrough)
    if(SLIDESHOW_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
