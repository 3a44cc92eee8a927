#pragma once

#include "platform/platform.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/handle_traits.h"

#include <cstdint>
#include <span>
#include <string>
#include <wincodec.h>

namespace platform::win32 {

// Joins this thread to a single-threaded COM apartment for the object's life.
class ComApartment {
public:
    static Result<ComApartment> enter();
    ~ComApartment();
    ComApartment(ComApartment&& other) noexcept;
    ComApartment& operator=(ComApartment&&) = delete;
    ComApartment(ComApartment const&) = delete;
    ComApartment& operator=(ComApartment const&) = delete;

private:
    ComApartment() = default;
    bool m_entered = false;
};

// A decoder of JPEG bytes held in memory, with the Windows Imaging Component. Failures come
// back as Errors for the caller's `step`, with what the decoder was doing and the system's own
// text as the reason.
class JpegDecoder {
public:
    static Result<JpegDecoder> create(std::string const& step);

    // The picture's size in pixels, from its header. A picture of more than
    // max_picture_pixels fails.
    Result<PixelSize> read_size(std::span<const std::uint8_t> jpeg, std::string const& step) const;

    // Decodes the whole picture, of `size` as read_size gave it, into `pixels`: rows of
    // `pitch` bytes, top-down, in WIC pixel format `pixel_format`.
    Outcome decode(std::span<const std::uint8_t> jpeg, PixelSize size,
                   WICPixelFormatGUID const& pixel_format, int pitch, std::uint8_t* pixels,
                   std::string const& step) const;

private:
    JpegDecoder(ComApartment apartment, ComPtr<IWICImagingFactory> factory);

    // A picture's one frame, read from its header, with what it reads through.
    struct Frame {
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        PixelSize size;
    };

    Result<Frame> open_frame(std::span<const std::uint8_t> jpeg, std::string const& step) const;

    // Declared first so that it is left last, after the factory is released.
    ComApartment m_apartment;
    ComPtr<IWICImagingFactory> m_factory;
};

} // namespace platform::win32
