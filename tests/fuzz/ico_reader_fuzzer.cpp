// Feeds arbitrary bytes to the icon reader. AddressSanitizer catches a read outside the file;
// an icon it accepts must hold whole images of the sizes it states.
#include "platform/x11/ico_reader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    auto images = platform::x11::read_ico({data, size});
    if (!images) {
        if (images.error().reason.empty())
            std::abort(); // a refusal must say why
        return 0;
    }
    for (platform::x11::IconImage const& image : *images) {
        if (image.width <= 0 || image.height <= 0 ||
            image.pixels.size() !=
                static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
            std::abort();
    }
    for (int side : {16, 32, 48, 256}) {
        platform::x11::IconImage const* picked = platform::x11::pick_icon_image(*images, side);
        if (picked != nullptr && (picked->width != side || picked->height != side))
            std::abort();
    }
    return 0;
}
