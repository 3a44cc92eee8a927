# Run at build time in script mode (cmake -P) by the command that slideshow_embed_assets
# (EmbedAssets.cmake) adds: writes OUTPUT, a C++ source defining
# slideshow::embedded_picture(frame) and slideshow::embedded_icon() over byte tables read from
# PICTURES (16 files) and ICON.

function(append_byte_table name path)
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    # 32 bytes a line keeps the generated file readable and quick to compile.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
    file(APPEND "${OUTPUT}.tmp"
        "alignas(16) constexpr std::uint8_t ${name}[${size}] = {\n${bytes}\n};\n\n")
endfunction()

list(LENGTH PICTURES count)
if(NOT count EQUAL 16)
    message(FATAL_ERROR "expected 16 pictures, got ${count}")
endif()

file(WRITE "${OUTPUT}.tmp"
    "// Generated from assets/ at build time; do not edit.\n"
    "#include \"slideshow/picture_set.h\"\n\n"
    "#include <cstdint>\n\n"
    "namespace slideshow {\n"
    "namespace {\n\n")
set(index 0)
foreach(picture IN LISTS PICTURES)
    math(EXPR index "${index} + 1")
    append_byte_table("picture${index}" "${picture}")
endforeach()
append_byte_table("icon" "${ICON}")

set(entries "")
foreach(frame RANGE 1 16)
    string(APPEND entries "    std::span<const std::uint8_t>(picture${frame}),\n")
endforeach()
file(APPEND "${OUTPUT}.tmp"
    "} // namespace\n\n"
    "std::span<const std::uint8_t> embedded_picture(int frame) {\n"
    "    static constexpr std::span<const std::uint8_t> pictures[frame_count] = {\n"
    "${entries}"
    "    };\n"
    "    return frame >= 1 && frame <= frame_count ? pictures[frame - 1]\n"
    "                                              : std::span<const std::uint8_t>{};\n"
    "}\n\n"
    "std::span<const std::uint8_t> embedded_icon() { return icon; }\n\n"
    "} // namespace slideshow\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
