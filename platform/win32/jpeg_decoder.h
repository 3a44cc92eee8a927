#pragma once

#include "platform/platform.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/unique_handle.h"

#include <cstdint>
#include <span>
#include <wincodec.h>

namespace platform::win32 {

// A decoded picture: a top-down 32-bit DIB section ready to be blitted one-to-one.
struct DecodedPicture {
    UniqueBitmap bitmap;
    PixelSize size;
};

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

// Decodes JPEG bytes held in memory with the Windows Imaging Component.
class JpegDecoder {
public:
    static Result<JpegDecoder> create();

    Result<DecodedPicture> decode(std::span<const std::uint8_t> jpeg) const;

private:
    JpegDecoder(ComApartment apartment, ComPtr<IWICImagingFactory> factory);

    // Declared first so that it is left last, after the factory is released.
    ComApartment m_apartment;
    ComPtr<IWICImagingFactory> m_factory;
};

} // namespace platform::win32
