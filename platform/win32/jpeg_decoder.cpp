#include "platform/win32/jpeg_decoder.h"

#include "platform/win32/system_error.h"

#include <climits>
#include <objbase.h>
#include <string>
#include <utility>

namespace platform::win32 {

Result<ComApartment> ComApartment::enter() {
    HRESULT const result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: this thread had joined already; that call still needs its matching uninitialize.
    if (FAILED(result))
        return hresult_error("initialising COM", result);
    ComApartment apartment;
    apartment.m_entered = true;
    return apartment;
}

ComApartment::ComApartment(ComApartment&& other) noexcept
    : m_entered(std::exchange(other.m_entered, false)) {}

ComApartment::~ComApartment() {
    if (m_entered)
        CoUninitialize();
}

JpegDecoder::JpegDecoder(ComApartment apartment, ComPtr<IWICImagingFactory> factory)
    : m_apartment(std::move(apartment)), m_factory(std::move(factory)) {}

Result<JpegDecoder> JpegDecoder::create() {
    auto apartment = ComApartment::enter();
    if (!apartment)
        return apartment.error();
    ComPtr<IWICImagingFactory> factory;
    HRESULT const result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(factory.put()));
    if (FAILED(result))
        return hresult_error("creating the imaging factory", result);
    return JpegDecoder(std::move(*apartment), std::move(factory));
}

Result<DecodedPicture> JpegDecoder::decode(std::span<const std::uint8_t> jpeg) const {
    if (jpeg.size() > MAXDWORD)
        return Error{"decoding a picture", "the picture's data is too large"};

    ComPtr<IWICStream> stream;
    HRESULT result = m_factory->CreateStream(stream.put());
    if (FAILED(result))
        return hresult_error("creating a stream for a picture", result);
    // The stream only reads these bytes; its interface just lacks the const.
    result = stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()),
                                          static_cast<DWORD>(jpeg.size()));
    if (FAILED(result))
        return hresult_error("opening a picture's data", result);

    ComPtr<IWICBitmapDecoder> decoder;
    result = m_factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.put());
    if (FAILED(result))
        return hresult_error("reading a picture's format", result);
    ComPtr<IWICBitmapFrameDecode> frame;
    result = decoder->GetFrame(0, frame.put());
    if (FAILED(result))
        return hresult_error("decoding a picture", result);

    UINT width = 0;
    UINT height = 0;
    result = frame->GetSize(&width, &height);
    if (FAILED(result))
        return hresult_error("reading a picture's size", result);
    // Four bytes a pixel and row; the whole buffer must fit CopyPixels' UINT size.
    if (width == 0 || height == 0 || width > INT_MAX / 4 || height > UINT_MAX / (width * 4))
        return Error{"decoding a picture",
                     "it is " + std::to_string(width) + "x" + std::to_string(height) + " pixels"};

    ComPtr<IWICFormatConverter> converter;
    result = m_factory->CreateFormatConverter(converter.put());
    if (FAILED(result))
        return hresult_error("creating a pixel format converter", result);
    result =
        converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGR, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(result))
        return hresult_error("converting a picture to 32-bit BGR", result);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // negative: rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr)
        return last_error("creating a bitmap for a picture");

    UINT const stride = width * 4;
    result = converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits));
    if (FAILED(result))
        return hresult_error("copying a picture's pixels", result);
    return DecodedPicture{std::move(bitmap),
                          PixelSize{static_cast<int>(width), static_cast<int>(height)}};
}

} // namespace platform::win32
