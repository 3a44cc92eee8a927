/*
 * Reads a whole JPEG file into memory and decodes it with TurboJPEG into RGB bytes; a failed read
 * or library call returns an Error naming the file.
 */
#include "jpeg_image.h"

#include "file_text.h"

#include <memory>
#include <turbojpeg.h>

namespace install_test {

using platform::Error;
using platform::Result;

namespace {

struct DecompressorDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorDeleter>;

} // namespace

Result<RgbImage> decode_jpeg_file(std::filesystem::path const& path) {
    std::string const step = "decoding " + path.string();
    auto const content = read_file(path);
    if (!content || content->empty())
        return Error{step, "cannot read the file"};
    std::vector<unsigned char> jpeg(content->begin(), content->end());

    Decompressor decompressor(tjInitDecompress());
    // No handle exists to ask for the message, hence the null pointer.
    if (!decompressor)
        return Error{step, tjGetErrorStr2(nullptr)};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colour_space = 0;
    if (tjDecompressHeader3(decompressor.get(), jpeg.data(), jpeg.size(), &width, &height,
                            &subsampling, &colour_space) != 0)
        return Error{step, tjGetErrorStr2(decompressor.get())};

    RgbImage image{width, height, {}};
    // Three bytes a pixel without row padding, which is what pitch 0 below means: 4 by 2 pixels
    // take 24 bytes.
    image.bytes.resize(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // TJFLAG_STOPONWARNING turns damaged but still decodable data into an error.
    if (tjDecompress2(decompressor.get(), jpeg.data(), jpeg.size(), image.bytes.data(), width, 0,
                      height, TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
        return Error{step, tjGetErrorStr2(decompressor.get())};
    return image;
}

} // namespace install_test
