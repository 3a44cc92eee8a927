# How the program reaches its users.
#
# Linux: `cmake --install` puts the executable, desktop entry, AppStream metadata, icons,
# manual page and documents under the prefix, and CPack turns the same files into a Debian package (target `package`).
# Windows: the 32-bit build zips the screen saver, the executable and their documents into a
# release bundle (target `windows_bundle`, part of the default build).

set(SLIDESHOW_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

if(WIN32)
    # Only the 32-bit build is released: it runs on every Windows, 32 or 64 bits.
    if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
        return()
    endif()

    set(bundle_name "slideshow-${PROJECT_VERSION}-win32")
    set(bundle_zip "${PROJECT_BINARY_DIR}/${bundle_name}.zip")
    set(bundle_dir "${PROJECT_BINARY_DIR}/bundle")
    set(bundle_files slideshow.scr slideshow.exe README.txt CREDITS.txt LICENSE.txt)

    # The documents get Windows line ends, so that every editor there shows them right.
    set(bundle_text_sources
        "${SLIDESHOW_PACKAGING_DIR}/README.txt"
        "${PROJECT_SOURCE_DIR}/assets/CREDITS.md"
        "${PROJECT_SOURCE_DIR}/LICENSE")
    # Every file in the zip carries the commit's time (cmake/SourceDate.cmake): `cmake -E tar`
    # gives SOURCE_DATE_EPOCH to each file as the times of its last change, reading and status
    # change, all of which a zip holds. A zip holds local times, which the archiver takes in
    # the time zone of the build: UTC, wherever it runs.
    set(zip_environment TZ=UTC)
    if(SLIDESHOW_SOURCE_DATE_EPOCH)
        list(APPEND zip_environment "SOURCE_DATE_EPOCH=${SLIDESHOW_SOURCE_DATE_EPOCH}")
    endif()
    # The staging folder holds exactly the bundle's files, each rewritten on every rebuild.
    file(MAKE_DIRECTORY "${bundle_dir}")
    add_custom_command(
        OUTPUT "${bundle_zip}"
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:slideshow>" "${bundle_dir}/slideshow.exe"
        COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE_DIR:slideshow>/slideshow.scr"
            "${bundle_dir}/slideshow.scr"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${SLIDESHOW_PACKAGING_DIR}/README.txt"
            "-DOUTPUT=${bundle_dir}/README.txt" -P "${SLIDESHOW_PACKAGING_DIR}/windows_text.cmake"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}/assets/CREDITS.md"
            "-DOUTPUT=${bundle_dir}/CREDITS.txt" -P "${SLIDESHOW_PACKAGING_DIR}/windows_text.cmake"
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}/LICENSE"
            "-DOUTPUT=${bundle_dir}/LICENSE.txt" -P "${SLIDESHOW_PACKAGING_DIR}/windows_text.cmake"
        COMMAND "${CMAKE_COMMAND}" -E rm -f "${bundle_zip}"
        COMMAND "${CMAKE_COMMAND}" -E env ${zip_environment}
            "${CMAKE_COMMAND}" -E tar cf "${bundle_zip}" --format=zip -- ${bundle_files}
        WORKING_DIRECTORY "${bundle_dir}"
        DEPENDS slideshow ${bundle_text_sources} "${SLIDESHOW_PACKAGING_DIR}/windows_text.cmake"
        COMMENT "Zipping the Windows release bundle ${bundle_name}.zip"
        VERBATIM)
    add_custom_target(windows_bundle ALL DEPENDS "${bundle_zip}")
    return()
endif()

include(GNUInstallDirs)

# Installed directories are world-readable whatever the umask of whoever installs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The menu icons, in the sizes the .ico holds, are drawn from the .ico itself at build time.
find_program(SLIDESHOW_ICOTOOL icotool)
if(NOT SLIDESHOW_ICOTOOL)
    message(FATAL_ERROR "icotool not found: it makes the menu icons (Debian package icoutils)")
endif()
set(icon_source "${PROJECT_SOURCE_DIR}/assets/slideshow.ico")
set(icon_outputs)
# size:bits of the image to take from the .ico, the richest one of each size.
foreach(image 16:24 32:8)
    string(REPLACE ":" ";" image "${image}")
    list(GET image 0 size)
    list(GET image 1 bits)
    set(png "${PROJECT_BINARY_DIR}/icons/${size}x${size}/slideshow.png")
    add_custom_command(
        OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/icons/${size}x${size}"
        COMMAND "${SLIDESHOW_ICOTOOL}" --extract --width=${size} --height=${size}
            --bit-depth=${bits} --output=${png} "${icon_source}"
        DEPENDS "${icon_source}"
        COMMENT "Making the ${size}x${size} menu icon"
        VERBATIM)
    list(APPEND icon_outputs "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(slideshow_icons ALL DEPENDS ${icon_outputs})

# The AppStream metadata that software centres list the program by, named like the menu entry.
# Its screenshot must be a web address; without SLIDESHOW_SCREENSHOT_URL it has none.
set(SLIDESHOW_SCREENSHOT_URL "" CACHE STRING
    "Web address where docs/screenshot.png is published, for the AppStream metadata")
set(metainfo_source "${SLIDESHOW_PACKAGING_DIR}/${SLIDESHOW_APP_ID}.metainfo.xml.in")
set(metainfo "${PROJECT_BINARY_DIR}/${SLIDESHOW_APP_ID}.metainfo.xml")
add_custom_command(
    OUTPUT "${metainfo}"
    COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${metainfo_source}" "-DOUTPUT=${metainfo}"
        "-DSCREENSHOT_URL=${SLIDESHOW_SCREENSHOT_URL}" -P "${SLIDESHOW_PACKAGING_DIR}/metainfo.cmake"
    DEPENDS "${metainfo_source}" "${SLIDESHOW_PACKAGING_DIR}/metainfo.cmake"
    COMMENT "Writing the AppStream metadata"
    VERBATIM)
add_custom_target(slideshow_metainfo ALL DEPENDS "${metainfo}")

install(TARGETS slideshow RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${SLIDESHOW_PACKAGING_DIR}/${SLIDESHOW_APP_ID}.desktop"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${SLIDESHOW_PACKAGING_DIR}/slideshow.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES
    "${PROJECT_SOURCE_DIR}/README.md"
    "${PROJECT_SOURCE_DIR}/assets/CREDITS.md"
    "${PROJECT_SOURCE_DIR}/LICENSE"
    DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# Debian's layout, for the package only: the manual page compressed, the machine-readable
# copyright and the changelog in the documents, and the program without the compiler's
# .comment section (CPack has stripped its symbols). CPack sets SLIDESHOW_DEBIAN_LAYOUT.
install(CODE "
if(SLIDESHOW_DEBIAN_LAYOUT)
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\${root}/${CMAKE_INSTALL_BINDIR}/slideshow\" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR \"strip could not remove the .comment section\")
    endif()
    set(docs \"\${root}/${CMAKE_INSTALL_DOCDIR}\")
    file(COPY_FILE \"${SLIDESHOW_PACKAGING_DIR}/debian/copyright\" \"\${docs}/copyright\")
    file(COPY_FILE \"${SLIDESHOW_PACKAGING_DIR}/debian/changelog\" \"\${docs}/changelog\")
    foreach(file \"\${root}/${CMAKE_INSTALL_MANDIR}/man1/slideshow.1\" \"\${docs}/changelog\")
        execute_process(COMMAND gzip --best --no-name --force \"\${file}\"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"gzip could not compress \${file}\")
        endif()
    endforeach()
    file(CHMOD \"\${docs}/copyright\" \"\${docs}/changelog.gz\"
        \"\${root}/${CMAKE_INSTALL_MANDIR}/man1/slideshow.1.gz\"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
")

# CPack gives every file in the package, and the package's own members, the time that
# SOURCE_DATE_EPOCH names: the commit's, unless the one packaging sets another.
set(CPACK_SLIDESHOW_SOURCE_DATE_EPOCH "${SLIDESHOW_SOURCE_DATE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${SLIDESHOW_PACKAGING_DIR}/cpack_source_date.cmake")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME slideshow)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "the Slideshow developers")
set(CPACK_PACKAGE_CONTACT "The Slideshow developers <slideshow@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sixteen built-in pictures shown one at a time, as a screen saver")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")
set(CPACK_CUSTOM_INSTALL_VARIABLES "SLIDESHOW_DEBIAN_LAYOUT=ON")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The error message on a Wayland desktop lays its text out with Pango and draws it with Cairo,
# which the program loads only to show one: without them the message goes to stderr alone. On a
# compositor that draws no frames (GNOME's), libdecor and its plugin draw the window's title bar,
# loaded only there: without them the window has no frame.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libpangocairo-1.0-0, libdecor-0-0, libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Slideshow opens one black window and shows sixteen pictures in it, one at a
time, each at its own fixed place and size. Every picture stays for four
seconds, and the round goes on until a click on the window's black
background ends it.

The pictures are built into the program: it reads no files, settings or
arguments, and writes nothing but the lock that keeps a second copy from
running.")
include(CPack)
