/*
 * Decodes a version resource in two passes. parse_node turns the nested structures into a tree of
 * Nodes by recursion, and parse_version_info then picks the fixed block, the string tables and the
 * translations out of it. Nodes hold views into the resource's bytes while the result holds
 * copies, so it may outlive the resource. Offsets stay relative to the resource's start at each
 * depth, because padding is measured from there.
 */
#include "version_info.h"

#include "pe_image.h"

#include <stdexcept>

namespace pe {

namespace {

// Every structure of a version record has this shape: wLength, wValueLength, wType, a
// zero-terminated UTF-16 key, padding to 32 bits, the value, padding, then children up to
// wLength. wValueLength counts 16-bit words for text values (wType 1), bytes otherwise.
struct Node {
    std::string key;
    std::span<const std::uint8_t> value;
    bool text = false;
    std::vector<Node> children;
};

std::size_t align4(std::size_t offset) {
    return (offset + 3) & ~std::size_t{3};
}

// Stops at a terminator or at the end, and leaves out an odd last byte. A surrogate pair is two
// units and gives two question marks.
std::string narrow(std::span<const std::uint8_t> utf16) {
    std::string text;
    for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
        std::uint16_t const unit = read_u16(utf16, i);
        if (unit == 0)
            break;
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// `offset` is relative to the start of the resource, which is 32-bit aligned itself.
Node parse_node(std::span<const std::uint8_t> data, std::size_t offset) {
    std::size_t const length = read_u16(data, offset);
    std::size_t const value_length = read_u16(data, offset + 2);
    std::uint16_t const type = read_u16(data, offset + 4);
    if (length < 6 || offset + length > data.size())
        throw std::runtime_error("malformed version record: a structure overruns its parent");
    std::size_t const end = offset + length;

    Node node;
    std::size_t position = offset + 6;
    while (read_u16(data, position) != 0)
        position += 2;
    node.key = narrow(data.subspan(offset + 6, position - offset - 6 + 2));
    // In a root with the key "VS_VERSION_INFO", 15 letters start at 6 and the terminator is at 36,
    // so the value starts at 38 rounded up to 40.
    position = align4(position + 2);

    node.text = type == 1;
    std::size_t const value_size = node.text ? value_length * 2 : value_length;
    if (position + value_size > end)
        throw std::runtime_error("malformed version record: the value of \"" + node.key +
                                 "\" overruns its structure");
    node.value = data.subspan(position, value_size);
    position = align4(position + value_size);

    while (position < end) {
        Node child = parse_node(data, position);
        // A Node does not keep its length, so it is read again to find the next sibling. The call
        // above has checked that it is at least 6, so the loop moves forward.
        std::size_t const child_length = read_u16(data, position);
        node.children.push_back(std::move(child));
        position = align4(position + child_length);
    }
    return node;
}

} // namespace

VersionInfo parse_version_info(std::span<const std::uint8_t> resource) {
    Node const root = parse_node(resource, 0);
    VersionInfo info;
    info.key = root.key;
    if (root.value.size() != 13 * 4)
        throw std::runtime_error("malformed version record: VS_FIXEDFILEINFO is " +
                                 std::to_string(root.value.size()) + " bytes, not 52");
    // Of the 13 words the first 11 are taken, in the order of FixedFileInfo's fields; the last
    // two, the file date, are not kept.
    auto field = [&](std::size_t index) { return read_u32(root.value, index * 4); };
    info.fixed = {field(0), field(1), field(2), field(3), field(4), field(5),
                  field(6), field(7), field(8), field(9), field(10)};

    for (Node const& child : root.children) {
        if (child.key == "StringFileInfo") {
            for (Node const& table : child.children) {
                auto& strings = info.string_tables[table.key];
                for (Node const& string : table.children)
                    strings[string.key] = narrow(string.value);
            }
        } else if (child.key == "VarFileInfo") {
            for (Node const& var : child.children) {
                if (var.key != "Translation")
                    continue;
                // The bytes 09 04 B0 04 make the pair 0x0409, 0x04B0.
                for (std::size_t i = 0; i + 3 < var.value.size(); i += 4)
                    info.translations.emplace_back(read_u16(var.value, i),
                                                   read_u16(var.value, i + 2));
            }
        }
    }
    return info;
}

} // namespace pe
