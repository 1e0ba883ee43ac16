// Screenshots through Windows Imaging Component's own PNG encoder, into Pictures\ZUB64: the
// last presented frame at 1x and, when its pixels are not square, stretched to 4:3.
#include "win32/win32_screenshot.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <string>
#include <vector>

#include "core/machine_face.h"
#include "devices/frame_image.h"
#include "win32/dest_rect.h"
#include "win32/screenshot.h"
#include "win32/win32_host_state.h"
#include "win32/win32_title.h"

namespace {

// Takes a copy of the current picture and writes it as one or two new PNG files, then shows the
// outcome in the window title. SaveScreenshot gets the folder, WriteScreenshot picks the names and
// pixels, and WritePng encodes each file. An HRESULT carries the first failure up through them to
// FailureText, which turns it into the notice. COM has to be initialized on the calling thread,
// since the imaging factory is made with CoCreateInstance.
constexpr UINT SAVED_NOTICE_MILLIS = 2000;
constexpr UINT FAILED_NOTICE_MILLIS = 5000;
// Bounds the search for a free name, as file names differ only by copy number within one second.
constexpr int MAX_COPIES_PER_SECOND = 99;

// Accepts null and clears the caller's pointer, so cleanup can name every object however far the
// work got.
template <typename T> void Release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// wchar_t is 16 bits wide on Windows, so the UTF-16 units can be read in place; the copy ends at
// the first zero unit.
std::wstring Wide(const std::u16string& text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.c_str()));
}

// Pictures\ZUB64, made when missing.
HRESULT ScreenshotFolder(std::wstring& folder) {
    PWSTR pictures = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &pictures);
    if (SUCCEEDED(result)) {
        folder = std::wstring(pictures) + L"\\ZUB64";
    }
    // The shell's string has to be freed whether the call succeeded or failed; folder already
    // holds its own copy, and null is accepted.
    CoTaskMemFree(pictures);
    if (FAILED(result)) {
        return result;
    }
    // A file by that name gives ERROR_ALREADY_EXISTS too; creating the picture then fails.
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
}

// Only a clear "not found" counts as free. Any other error, such as access denied, counts as
// taken, so the caller goes on to the next copy number.
int PathFree(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Writes 0x00RRGGBB pixels, rows from the top, to a new PNG file; a file of that name is never
// replaced, and a file left unfinished (a full disk) is removed.
HRESULT WritePng(IWICImagingFactory* factory, const std::wstring& path, const uint32_t* pixels,
                 PictureSize size) {
    // Three bytes a pixel with no padding between rows: a width of 320 gives 960 bytes.
    const UINT stride = static_cast<UINT>(size.width) * 3;
    std::vector<BYTE> rows(static_cast<size_t>(stride) * static_cast<size_t>(size.height));
    for (size_t i = 0; i < static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
         i++) {
        // Blue goes first, as the 24-bit BGR format wants: 0x00112233 becomes the bytes 33, 22,
        // 11, and the top byte is dropped.
        rows[3 * i] = static_cast<BYTE>(pixels[i]);
        rows[3 * i + 1] = static_cast<BYTE>(pixels[i] >> 8);
        rows[3 * i + 2] = static_cast<BYTE>(pixels[i] >> 16);
    }
    IStream* stream = nullptr;
    // STGM_FAILIFTHERE makes creation fail if the name was taken after PathFree looked. That
    // failure returns at once, before the cleanup that deletes the path, so the other file stays.
    HRESULT hr =
        SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_FAILIFTHERE,
                               FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &stream);
    if (FAILED(hr)) {
        return hr;
    }
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    IPropertyBag2* options = nullptr;
    hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    // From here each step runs only if all before it succeeded, so hr keeps the first error and
    // the releases below are reached in every case.
    if (SUCCEEDED(hr)) {
        hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    }
    if (SUCCEEDED(hr)) {
        hr = encoder->CreateNewFrame(&frame, &options);
    }
    if (SUCCEEDED(hr)) {
        hr = frame->Initialize(options);
    }
    if (SUCCEEDED(hr)) {
        hr = frame->SetSize(static_cast<UINT>(size.width), static_cast<UINT>(size.height));
    }
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (SUCCEEDED(hr)) {
        hr = frame->SetPixelFormat(&format);
    }
    // The encoder may offer another format instead; the bytes are only right in this one.
    if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
        hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    if (SUCCEEDED(hr)) {
        hr = frame->WritePixels(static_cast<UINT>(size.height), stride,
                                static_cast<UINT>(rows.size()), rows.data());
    }
    if (SUCCEEDED(hr)) {
        // The commits go from the inside out: the frame, then the encoder that holds it, then the
        // stream below both.
        hr = frame->Commit();
    }
    if (SUCCEEDED(hr)) {
        hr = encoder->Commit();
    }
    if (SUCCEEDED(hr)) {
        hr = stream->Commit(STGC_DEFAULT);
    }
    // The stream holds the file open for exclusive use, so everything is released before a failed
    // file is deleted.
    Release(options);
    Release(frame);
    Release(encoder);
    Release(stream);
    if (FAILED(hr)) {
        DeleteFileW(path.c_str());
    }
    return hr;
}

// Sorts the error into a full disk, a missing encoder or pixel format, and everything else;
// running out of copy numbers falls in the last group.
const wchar_t* FailureText(HRESULT hr) {
    if (hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL) ||
        hr == HRESULT_FROM_WIN32(ERROR_HANDLE_DISK_FULL) || hr == STG_E_MEDIUMFULL) {
        return L"Screenshot not saved: the disk is full";
    }
    if (hr == REGDB_E_CLASSNOTREG || hr == WINCODEC_ERR_COMPONENTNOTFOUND ||
        hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT) {
        return L"Screenshot not saved: Windows has no PNG encoder for it";
    }
    return L"Screenshot not saved: Pictures\\ZUB64 cannot be written";
}

HRESULT WriteScreenshot(const std::wstring& folder) {
    // The frame as it is now, not what the next frame may bring: the game's own, also when the
    // window shows frames run ahead of it.
    FrameImage picture{PresentCopy.width, PresentCopy.height, PresentCopy.pixels};
    if (Host.gameRunning) {
        picture = MachinePicture();
    }
    const int32_t width = picture.width;
    const int32_t height = picture.height;
    // Both files are made from this one copy, so they show the same frame.
    std::vector<uint32_t> frame(picture.pixels,
                                picture.pixels + static_cast<size_t>(width) * height);
    const PictureSize stretched = ScreenshotStretchedSize(width, height);

    SYSTEMTIME now;
    GetLocalTime(&now);
    const ScreenshotTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    std::wstring plainPath;
    std::wstring stretchedPath;
    // Ends when a free name is found; after copy 99 it gives up with ERROR_FILE_EXISTS.
    for (int copy = 1; plainPath.empty(); copy++) {
        if (copy > MAX_COPIES_PER_SECOND) {
            return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
        }
        std::wstring plain = folder + L"\\" + Wide(ScreenshotFileName(time, copy, 0));
        std::wstring wide = folder + L"\\" + Wide(ScreenshotFileName(time, copy, 1));
        // Both files share one copy number: if the plain name is free for copy 1 but the stretched
        // one is taken, both move on to copy 2. A stretched width of 0 means there is no second
        // file, so its name does not matter.
        if (PathFree(plain) && (stretched.width == 0 || PathFree(wide))) {
            plainPath = plain;
            stretchedPath = wide;
        }
    }

    IWICImagingFactory* factory = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    // The plain picture goes first; the stretched one is computed only once that file is complete.
    hr = WritePng(factory, plainPath, frame.data(), PictureSize{width, height});
    if (SUCCEEDED(hr) && stretched.width != 0) {
        std::vector<uint32_t> wide(static_cast<size_t>(stretched.width) * stretched.height);
        ScreenshotStretch(frame.data(), width, height, wide.data(), stretched);
        hr = WritePng(factory, stretchedPath, wide.data(), stretched);
        if (FAILED(hr)) {
            // Half a screenshot is not one.
            DeleteFileW(plainPath.c_str());
        }
    }
    Release(factory);
    return hr;
}

} // namespace

void SaveScreenshot() {
    std::wstring folder;
    HRESULT hr = ScreenshotFolder(folder);
    // Nothing is written without a folder; a failure from either step ends in the same notice.
    if (SUCCEEDED(hr)) {
        hr = WriteScreenshot(folder);
    }
    if (SUCCEEDED(hr)) {
        ShowTitleNotice(L"Screenshot saved", SAVED_NOTICE_MILLIS);
    } else {
        ShowTitleNotice(FailureText(hr), FAILED_NOTICE_MILLIS);
    }
}
