/*
 * Reads JPEG sizes and pixels through the Windows Imaging Component. create() joins the thread to
 * COM and then makes the factory, which the other methods use. read_size() and decode() both go
 * through open_frame(), which parses the bytes afresh on each call and checks the size, so nothing
 * is cached between them. The caller asks for the size, makes room for it, and passes it back to
 * decode(), which refuses a picture that does not match.
 */
#include "platform/win32/jpeg_decoder.h"

#include "platform/backend.h"
#include "platform/win32/system_error.h"

#include <climits>
#include <objbase.h>
#include <string>
#include <utility>

namespace platform::win32 {

namespace {

// `step` failed while the decoder was `doing` something, for the system's reason `result`.
Error failure(std::string const& step, char const* doing, HRESULT result) {
    return Error{step, std::string(doing) + ": " + hresult_text(result)};
}

} // namespace

// Fails with RPC_E_CHANGED_MODE if the thread is already in a multithreaded apartment.
Result<ComApartment> ComApartment::enter() {
    HRESULT const result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: this thread had joined already; that call still needs its matching uninitialize.
    if (FAILED(result))
        return hresult_error("initialising COM", result);
    ComApartment apartment;
    apartment.m_entered = true;
    return apartment;
}

// The source gives up its claim, so one successful enter() leads to one CoUninitialize however
// often the object is moved.
ComApartment::ComApartment(ComApartment&& other) noexcept
    : m_entered(std::exchange(other.m_entered, false)) {}

// CoUninitialize acts on the calling thread, so the object must end on the thread that entered.
ComApartment::~ComApartment() {
    if (m_entered)
        CoUninitialize();
}

JpegDecoder::JpegDecoder(ComApartment apartment, ComPtr<IWICImagingFactory> factory)
    : m_apartment(std::move(apartment)), m_factory(std::move(factory)) {}

Result<JpegDecoder> JpegDecoder::create(std::string const& step) {
    auto apartment = ComApartment::enter();
    // The caller's step takes the place of the apartment's own, which moves into the reason:
    // "initialising COM: ...".
    if (!apartment)
        return Error{step, apartment.error().step + ": " + apartment.error().reason};
    ComPtr<IWICImagingFactory> factory;
    HRESULT const result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(factory.put()));
    if (FAILED(result))
        return failure(step, "creating the imaging factory", result);
    return JpegDecoder(std::move(*apartment), std::move(factory));
}

Result<JpegDecoder::Frame> JpegDecoder::open_frame(std::span<const std::uint8_t> jpeg,
                                                   std::string const& step) const {
    if (jpeg.empty())
        return Error{step, "the picture has no data"};
    // InitializeFromMemory takes the length as a DWORD, so a longer span would be cut short by the
    // cast.
    if (jpeg.size() > MAXDWORD)
        return Error{step, "the picture's data is too large"};

    Frame opened;
    // The stream refers to the caller's bytes without copying them, so `jpeg` must outlive the
    // Frame.
    HRESULT result = m_factory->CreateStream(opened.stream.put());
    if (FAILED(result))
        return failure(step, "creating a stream for the picture", result);
    // The stream only reads these bytes; its interface just lacks the const.
    result = opened.stream->InitializeFromMemory(const_cast<BYTE*>(jpeg.data()),
                                                 static_cast<DWORD>(jpeg.size()));
    if (FAILED(result))
        return failure(step, "opening the picture's data", result);
    result = m_factory->CreateDecoderFromStream(
        opened.stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, opened.decoder.put());
    if (FAILED(result))
        return failure(step, "reading the picture's format", result);
    result = opened.decoder->GetFrame(0, opened.frame.put());
    if (FAILED(result))
        return failure(step, "reading the picture's frame", result);

    UINT width = 0;
    UINT height = 0;
    result = opened.frame->GetSize(&width, &height);
    if (FAILED(result))
        return failure(step, "reading the picture's size", result);
    if (width == 0 || height == 0)
        return Error{step, "its header claims " + std::to_string(width) + "x" +
                               std::to_string(height) + " pixels"};
    // Checked while the values are still unsigned, before the casts to int below.
    if (auto status = check_picture_size(step, width, height); !status)
        return status.error();
    opened.size = {static_cast<int>(width), static_cast<int>(height)};
    return opened;
}

Result<PixelSize> JpegDecoder::read_size(std::span<const std::uint8_t> jpeg,
                                         std::string const& step) const {
    auto opened = open_frame(jpeg, step);
    if (!opened)
        return opened.error();
    return opened->size;
}

Outcome JpegDecoder::decode(std::span<const std::uint8_t> jpeg, PixelSize size,
                            WICPixelFormatGUID const& pixel_format, int pitch, std::uint8_t* pixels,
                            std::string const& step) const {
    // Parsed again rather than kept from read_size(), so the bytes may have changed since; the
    // size comparison below catches a different picture size.
    auto opened = open_frame(jpeg, step);
    if (!opened)
        return opened.error();
    // The caller made room for `size`: a picture of another size would not fit it.
    if (opened->size != size)
        return Error{step, "it is " + std::to_string(opened->size.width) + "x" +
                               std::to_string(opened->size.height) + " pixels, not " +
                               std::to_string(size.width) + "x" + std::to_string(size.height)};
    // The whole buffer must fit CopyPixels' UINT size.
    if (pitch < 1 ||
        static_cast<unsigned long long>(pitch) * static_cast<unsigned>(size.height) > UINT_MAX)
        return Error{step, "rows of " + std::to_string(pitch) + " bytes do not fit"};

    ComPtr<IWICFormatConverter> converter;
    HRESULT result = m_factory->CreateFormatConverter(converter.put());
    if (FAILED(result))
        return failure(step, "creating a pixel format converter", result);
    // The converter pulls from the frame on demand; the pixels are produced in CopyPixels. No
    // palette is given, as none is needed for a format without one.
    result = converter->Initialize(opened->frame.get(), pixel_format, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom);
    if (FAILED(result))
        return failure(step, "converting the picture's pixels", result);
    auto const stride = static_cast<UINT>(pitch);
    // The null rectangle means the whole picture. The product cannot wrap, thanks to the UINT_MAX
    // check above: a pitch of 7680 and a height of 1080 give 8294400 bytes.
    result =
        converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(size.height), pixels);
    if (FAILED(result))
        return failure(step, "copying the picture's pixels", result);
    return Outcome::ok();
}

} // namespace platform::win32
