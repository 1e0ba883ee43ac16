// Direct3D 11 presentation. One full-window triangle list of one triangle, its viewport the
// picture's rectangle; the pixel shader chosen by the display mode reads the frame's texture
// (and the one before it, for the blend) and writes the picture. The borders are the cleared
// back buffer.
//
// The shaders are compiled from text when the presenter starts, with the system's compiler
// loaded by name, and keep to what every compiler of that library accepts: Load, Sample,
// floor, lerp, pow, saturate, clamp, max and SV_VertexID; no frac, sqrt or cos.
#include "win32/win32_present_d3d11.h"

#include <d3d11.h>
#include <d3dcompiler.h>
#include <dwmapi.h>
#include <dxgi1_5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "win32/dest_rect.h"
#include "win32/frame_pacing.h"
#include "win32/scanline_filter.h"
#include "win32/settings.h"
#include "win32/win32_host_state.h"
#include "win32/win32_present_gdi.h"

namespace {

// Draws the frame kept in PresentCopy through a Direct3D 11 flip-model swap chain, with all state
// in D3d. D3d11PresenterStart builds compiler, device, shaders and target; D3d11PresenterDraw then
// uploads, paces, draws and presents, and rebuilds a lost device a limited number of times. Partly
// made objects stay in D3d until ReleaseDevice clears them. When D3d11PresenterDraw returns 0 the
// presenter has stopped and the caller has to paint with GDI. In the shaders, the half in
// NEAREST_AT keeps exact quotients from rounding down: for 320 pixels shown on 640, d = 2 gives
// 640.5 / 640, so pixel 1.
constexpr char SHADER_SOURCE[] = R"(
cbuffer Picture : register(b0) {
    float2 srcSize;     // frame pixels
    float2 destOrigin;  // the picture's corner in the back buffer
    float2 destSize;    // the picture's size
    float newerWeight;  // the newer frame's share (1 unless blending)
    float unused;
};
Texture2D<float4> newer : register(t0);
Texture2D<float4> older : register(t1);
Texture2D<float> rows : register(t2);
SamplerState linearClamp : register(s0);

// Some compilers take no calls of a shader's own functions: the helpers are macros.

// The frame's pixel at a (clamped) source position, the older frame mixed in for the blend.
#define TEXEL(at) lerp(older.Load(int3(int2(clamp(at, float2(0.0, 0.0), srcSize - 1.0)), 0)).rgb, \
                       newer.Load(int3(int2(clamp(at, float2(0.0, 0.0), srcSize - 1.0)), 0)).rgb, \
                       newerWeight)
#define FILTERED(uv) lerp(older.Sample(linearClamp, uv).rgb, newer.Sample(linearClamp, uv).rgb, \
                          newerWeight)
// The destination pixel's column and row inside the picture.
#define DEST_PIXEL(position) floor(position.xy - destOrigin)
// Destination pixel d shows source pixel floor(d * src / dest), as the program's own scaler.
#define NEAREST_AT(d) floor((d * srcSize + 0.5) / destSize)
#define SMOOTH_UV(d) ((d + 0.5) / destSize)
#define LINEAR(c) pow((c + 0.055) / 1.055, 2.4)
// The scanline profile: the row's weight darkens dark pixels more than bright ones, in linear
// light.
#define SCANLINE(c, d) \
    float weight = rows.Load(int3(int(d.y), 0, 0)); \
    float3 light = LINEAR(c); \
    float brightest = max(light.r, max(light.g, light.b)); \
    float gain = weight / (0.8170731707317073 + 0.18292682926829268 * \
                           max(5.960464477539063e-8, weight * brightest)); \
    float3 lit = saturate(light * gain); \
    c = saturate(1.055 * pow(lit, 0.4166666666666667) - 0.055);

// One triangle over the whole viewport: (-1,1), (3,1), (-1,-3).
float4 MainVertex(uint id : SV_VertexID) : SV_Position {
    float i = id;
    return float4(-1.0 + 4.0 * i * (2.0 - i), 1.0 - 2.0 * i * (i - 1.0), 0.0, 1.0);
}

float4 NearestPixel(float4 position : SV_Position) : SV_Target {
    float2 d = DEST_PIXEL(position);
    return float4(TEXEL(NEAREST_AT(d)), 1.0);
}

// Each source pixel a block of its own colour; a destination pixel that straddles two blocks
// gets the share of each that it covers.
float4 SharpPixel(float4 position : SV_Position) : SV_Target {
    float2 d = DEST_PIXEL(position);
    float2 scale = destSize / srcSize;
    float2 first = d / scale;
    float2 last = (d + 1.0) / scale;
    float2 low = floor(first);
    float2 high = floor(last);
    float2 share = saturate((last - high) * scale) * saturate(high - low);
    float3 top = lerp(TEXEL(low), TEXEL(float2(high.x, low.y)), share.x);
    float3 bottom = lerp(TEXEL(float2(low.x, high.y)), TEXEL(high), share.x);
    return float4(lerp(top, bottom, share.y), 1.0);
}

float4 SmoothPixel(float4 position : SV_Position) : SV_Target {
    float2 d = DEST_PIXEL(position);
    return float4(FILTERED(SMOOTH_UV(d)), 1.0);
}

float4 CrtNearestPixel(float4 position : SV_Position) : SV_Target {
    float2 d = DEST_PIXEL(position);
    float3 c = TEXEL(NEAREST_AT(d));
    SCANLINE(c, d)
    return float4(c, 1.0);
}

float4 CrtSmoothPixel(float4 position : SV_Position) : SV_Target {
    float2 d = DEST_PIXEL(position);
    float3 c = FILTERED(SMOOTH_UV(d));
    SCANLINE(c, d)
    return float4(c, 1.0);
}
)";

// Indexes both PIXEL_ENTRIES and D3d.pixelShaders, so a new kind takes the next number before
// PS_COUNT and its entry name goes in the same place.
enum PixelShaderKind : int {
    PS_NEAREST = 0,
    PS_SHARP = 1,
    PS_SMOOTH = 2,
    PS_CRT_NEAREST = 3,
    PS_CRT_SMOOTH = 4,
    PS_COUNT = 5,
};
// Each name has to be an entry point in SHADER_SOURCE. A wrong one shows up when the presenter
// starts and costs the whole Direct3D path, because MakeShaders gives up at the first failure.
const char* const PIXEL_ENTRIES[PS_COUNT] = {"NearestPixel", "SharpPixel", "SmoothPixel",
                                             "CrtNearestPixel", "CrtSmoothPixel"};

// Counted from D3d11PresenterStart, not per loss: three attempts in all, whether or not they
// succeed, and after that a loss ends in GDI.
constexpr int REBUILDS_ALLOWED = 3;
// The Microsoft Basic Render Driver: Direct3D on the processor.
constexpr UINT SOFTWARE_ADAPTER_VENDOR = 0x1414;
constexpr UINT SOFTWARE_ADAPTER_DEVICE = 0x8C;
// The display's rate is asked again now and then: the window may have moved to another one.
constexpr int64_t REFRESH_ASKED_EVERY_FRAMES = 256;
// The longest wait for the swap chain to take another frame. DrawOnce goes on after it either way,
// so this wait cannot hold up the program for good.
constexpr DWORD LATENCY_WAIT_MILLIS = 50;
constexpr int PLACE_WATCH_FRAMES = 210; // three seconds

// Matches the shader's Picture buffer byte for byte: eight floats, 32 bytes. Constant buffers come
// in multiples of 16 bytes, which the last float fills up. HLSL moves a float2 that would cross a
// 16-byte boundary, so the order of the fields matters as well.
struct PictureConstants {
    float srcSize[2];
    float destOrigin[2];
    float destSize[2];
    float newerWeight;
    float unused;
};

// The interfaces and latencyWaitable belong to one device and go in ReleaseDevice. The loaded
// compiler, rebuilds, framesDrawn, timing and lastWeight outlive it, so a rebuilt device carries
// on with the same counts and the same blend.
struct D3d11State {
    int running = 0;
    int rebuilds = 0;
    int tearing = 0; // the swap chain may tear (and a variable refresh rate may follow)
    HMODULE compilerLibrary = nullptr;
    pD3DCompile compile = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    IDXGISwapChain1* swapChain = nullptr;
    HANDLE latencyWaitable = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    UINT bufferWidth = 0;
    UINT bufferHeight = 0;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShaders[PS_COUNT] = {};
    ID3D11Buffer* constants = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ID3D11Texture2D* frames[2] = {};
    ID3D11ShaderResourceView* frameViews[2] = {};
    // Index of the frame texture uploaded last; newest ^ 1 is the one before it.
    int newest = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    ID3D11Texture2D* rowsTexture = nullptr;
    ID3D11ShaderResourceView* rowsView = nullptr;
    // These three values say what the row weights were built for; PrepareRows compares them all
    // before it reuses the texture.
    int32_t rowsHeight = 0;
    int32_t rowsLines = 0;
    int32_t rowsReference = 0;
    uint8_t rowWeights[SCANLINE_MAX_ROWS] = {};
    // Pacing
    PaceClockState clock;
    PaceTiming timing;
    double refreshHz = 0;
    // Begins at the limit so that the first new frame asks for the rate instead of waiting for 256
    // frames.
    int64_t framesSinceRefreshAsked = REFRESH_ASKED_EVERY_FRAMES;
    // Kept for repaints, which have to show the same blend as the frame they repeat.
    double lastWeight = 1;
    // Forced failures for the tests (ZUB_D3D11_FAIL): "device", "compiler", "removed" (one
    // lost device after a while), "lost" (lost, and never to be had again).
    char forcedFailure[16] = {};
    // Goes on counting across rebuilds, so a forced loss at frame 200 happens once and not again
    // on the rebuilt device.
    int64_t framesDrawn = 0;
    RECT zoomedPlace = {};
    int zoomedSeen = 0;
    int placeWatchFrames = 0;
};

D3d11State D3d;

// Takes the pointer by reference and clears it, so a second call does nothing. ReleaseDevice leans
// on this: it runs after half-finished starts and again from D3d11PresenterStop.
template <typename T> void Release(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

void Report(const char* what, HRESULT result) {
    std::fprintf(stderr, "ZUB64: Direct3D 11: %s failed (0x%08lX); the picture is drawn with GDI\n",
                 what, static_cast<unsigned long>(result));
    std::fflush(stderr);
}

int Forced(const char* kind) {
    return std::strcmp(D3d.forcedFailure, kind) == 0;
}

// Works at any stage of Start, since what was not made is still nullptr. Zeroing the frame size
// makes the next device build its textures afresh and fill both from PresentCopy. The compiler
// stays loaded for a rebuild.
void ReleaseDevice() {
    Release(D3d.rowsView);
    Release(D3d.rowsTexture);
    D3d.rowsHeight = 0;
    for (int i = 0; i < 2; i++) {
        Release(D3d.frameViews[i]);
        Release(D3d.frames[i]);
    }
    D3d.frameWidth = 0;
    D3d.frameHeight = 0;
    Release(D3d.sampler);
    Release(D3d.constants);
    for (ID3D11PixelShader*& shader : D3d.pixelShaders) {
        Release(shader);
    }
    Release(D3d.vertexShader);
    Release(D3d.target);
    // ClearState makes the context let go of whatever is still bound, and Flush carries out
    // destruction that has been put off. A window takes one flip-model swap chain at a time, so
    // lingering references could make the next CreateSwapChainForHwnd fail.
    if (D3d.context != nullptr) {
        D3d.context->ClearState();
        D3d.context->Flush();
    }
    if (D3d.latencyWaitable != nullptr) {
        CloseHandle(D3d.latencyWaitable);
        D3d.latencyWaitable = nullptr;
    }
    Release(D3d.swapChain);
    Release(D3d.context);
    Release(D3d.device);
    D3d.running = 0;
}

// Keeps the function pointer after the first success, so rebuilds return at once. Because the
// library is loaded at run time, its absence is an ordinary failure here and does not stop the
// program from loading.
int LoadCompiler() {
    if (D3d.compile != nullptr) {
        return 1;
    }
    if (!Forced("compiler")) {
        D3d.compilerLibrary = LoadLibraryW(L"d3dcompiler_47.dll");
    }
    if (D3d.compilerLibrary == nullptr) {
        Report("loading d3dcompiler_47.dll", HRESULT_FROM_WIN32(GetLastError()));
        return 0;
    }
    // The step through void* avoids a direct cast between unrelated function types, which some
    // compilers warn about.
    D3d.compile = reinterpret_cast<pD3DCompile>(
        reinterpret_cast<void*>(GetProcAddress(D3d.compilerLibrary, "D3DCompile")));
    if (D3d.compile == nullptr) {
        Report("finding D3DCompile", HRESULT_FROM_WIN32(GetLastError()));
        return 0;
    }
    return 1;
}

// The caller owns the returned blob; nullptr means a failure that has already been reported. The
// source size passed on leaves out the string's closing zero.
ID3DBlob* Compile(const char* entry, const char* target) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT result =
        D3d.compile(SHADER_SOURCE, sizeof SHADER_SOURCE - 1, "zub64_picture.hlsl", nullptr, nullptr,
                    entry, target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(result)) {
        if (errors != nullptr) {
            // The compiler's message is printed by its length, without relying on a closing zero.
            std::fprintf(stderr, "ZUB64: Direct3D 11: %s: %.*s\n", entry,
                         static_cast<int>(errors->GetBufferSize()),
                         static_cast<const char*>(errors->GetBufferPointer()));
        }
        Report("compiling the shaders", result);
        Release(errors);
        Release(code);
        return nullptr;
    }
    // A successful compile can still hand back warnings, and that blob needs releasing too.
    Release(errors);
    return code;
}

// Needs the loaded compiler and the device. It stops at the first failure and leaves what it has
// made in D3d for Start to release.
int MakeShaders() {
    // The 4_0 targets suit feature level 10_0, the lowest that MakeDevice accepts.
    ID3DBlob* code = Compile("MainVertex", "vs_4_0");
    if (code == nullptr) {
        return 0;
    }
    HRESULT result = D3d.device->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(),
                                                    nullptr, &D3d.vertexShader);
    // Direct3D has its own copy of the bytecode by now, so the blob can go before the result is
    // looked at.
    Release(code);
    if (FAILED(result)) {
        Report("making the vertex shader", result);
        return 0;
    }
    for (int kind = 0; kind < PS_COUNT; kind++) {
        code = Compile(PIXEL_ENTRIES[kind], "ps_4_0");
        if (code == nullptr) {
            return 0;
        }
        result = D3d.device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(),
                                               nullptr, &D3d.pixelShaders[kind]);
        Release(code);
        if (FAILED(result)) {
            Report("making a pixel shader", result);
            return 0;
        }
    }
    D3D11_BUFFER_DESC buffer = {};
    buffer.ByteWidth = sizeof(PictureConstants);
    buffer.Usage = D3D11_USAGE_DEFAULT;
    buffer.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    result = D3d.device->CreateBuffer(&buffer, nullptr, &D3d.constants);
    if (FAILED(result)) {
        Report("making the constant buffer", result);
        return 0;
    }
    D3D11_SAMPLER_DESC sampler = {};
    // Used by FILTERED in the smooth shaders. Clamping keeps the opposite edge from bleeding into
    // the outermost pixels. The other shaders read their texels with Load, which needs no sampler.
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    result = D3d.device->CreateSamplerState(&sampler, &D3d.sampler);
    if (FAILED(result)) {
        Report("making the sampler", result);
        return 0;
    }
    return 1;
}

// Makes the swap chain along with the device, because it has to come from the factory of the
// adapter the device runs on. The DXGI helpers are local and released on the way out; device,
// context and swap chain stay in D3d even after a failure, for Start to release.
int MakeDevice() {
    if (Forced("device") || (Forced("lost") && D3d.rebuilds > 0)) {
        Report("making the device", DXGI_ERROR_UNSUPPORTED);
        return 0;
    }
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                        D3D_FEATURE_LEVEL_10_0};
    HRESULT result = E_FAIL;
    // A machine without a graphics driver still has the software rasteriser.
    for (D3D_DRIVER_TYPE type : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
        result = D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                                   3, D3D11_SDK_VERSION, &D3d.device, nullptr, &D3d.context);
        if (SUCCEEDED(result)) {
            break;
        }
    }
    if (FAILED(result)) {
        Report("making the device", result);
        return 0;
    }
    IDXGIDevice1* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory2* factory = nullptr;
    result =
        D3d.device->QueryInterface(__uuidof(IDXGIDevice1), reinterpret_cast<void**>(&dxgiDevice));
    if (SUCCEEDED(result)) {
        result = dxgiDevice->GetAdapter(&adapter);
    }
    if (SUCCEEDED(result)) {
        // The system's software rasteriser costs more processor time than GDI does.
        DXGI_ADAPTER_DESC info = {};
        // A device on this adapter counts as a failure although it was made, so Start gives up and
        // GDI draws. That includes a WARP device whose adapter reports these identifiers.
        if (SUCCEEDED(adapter->GetDesc(&info)) && info.VendorId == SOFTWARE_ADAPTER_VENDOR &&
            info.DeviceId == SOFTWARE_ADAPTER_DEVICE) {
            result = DXGI_ERROR_UNSUPPORTED;
        }
    }
    if (SUCCEEDED(result)) {
        result = adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
    }
    // GetParent is the last step of the chain, so after a failure there is no factory to release.
    if (FAILED(result)) {
        Release(dxgiDevice);
        Release(adapter);
        Report("finding a graphics adapter and its DXGI factory", result);
        return 0;
    }
    D3d.tearing = 0;
    IDXGIFactory5* factory5 = nullptr;
    // Without IDXGIFactory5, or when the answer is no, tearing stays 0. The swap chain's flags,
    // ResizeBuffers and Present all go by this one value, because they have to agree.
    if (SUCCEEDED(factory->QueryInterface(__uuidof(IDXGIFactory5),
                                          reinterpret_cast<void**>(&factory5)))) {
        BOOL allowed = FALSE;
        if (SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowed,
                                                    sizeof allowed))) {
            D3d.tearing = allowed != FALSE;
        }
        Release(factory5);
    }
    RECT client = {};
    GetClientRect(Host.window, &client);
    DXGI_SWAP_CHAIN_DESC1 desc = {};
    // At least one pixel each way: DXGI reads 0 as the window's own size, and bufferWidth and
    // bufferHeight would then not hold the real one.
    desc.Width = static_cast<UINT>(client.right > 0 ? client.right : 1);
    desc.Height = static_cast<UINT>(client.bottom > 0 ? client.bottom : 1);
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The flip model needs at least two buffers and no multisampling. Its discard form leaves a
    // buffer's contents undefined after Present, which is why DrawOnce clears and redraws
    // everything it presents.
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_NONE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    // ResizeIfNeeded has to pass these same flags again, as ResizeBuffers may not add or drop
    // them.
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT |
                 (D3d.tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
    result = factory->CreateSwapChainForHwnd(D3d.device, Host.window, &desc, nullptr, nullptr,
                                             &D3d.swapChain);
    if (FAILED(result)) {
        // Scaling "none" is a later addition; stretch is the one every version takes.
        desc.Scaling = DXGI_SCALING_STRETCH;
        result = factory->CreateSwapChainForHwnd(D3d.device, Host.window, &desc, nullptr, nullptr,
                                                 &D3d.swapChain);
    }
    if (SUCCEEDED(result)) {
        // Alt+Enter is the program's own full screen, a borderless window.
        factory->MakeWindowAssociation(Host.window, DXGI_MWA_NO_ALT_ENTER);
    }
    Release(factory);
    Release(adapter);
    if (FAILED(result)) {
        Release(dxgiDevice);
        Report("making the flip-model swap chain", result);
        return 0;
    }
    D3d.bufferWidth = desc.Width;
    D3d.bufferHeight = desc.Height;
    // At most one frame waits to be shown: the picture is never older than the machine.
    IDXGISwapChain2* swapChain2 = nullptr;
    if (SUCCEEDED(D3d.swapChain->QueryInterface(__uuidof(IDXGISwapChain2),
                                                reinterpret_cast<void**>(&swapChain2)))) {
        // A swap chain made with the waitable flag takes its limit here and not from the device.
        // The handle belongs to the program, and ReleaseDevice closes it.
        swapChain2->SetMaximumFrameLatency(1);
        D3d.latencyWaitable = swapChain2->GetFrameLatencyWaitableObject();
        Release(swapChain2);
    }
    // Where IDXGISwapChain2 cannot be had, this limit is the one that counts; latencyWaitable is
    // then null and DrawOnce skips its wait.
    dxgiDevice->SetMaximumFrameLatency(1);
    Release(dxgiDevice);
    return 1;
}

// The view keeps its own reference to the back buffer, so the local one is dropped at once.
// D3d.target is then the one thing to let go of before ResizeBuffers, which fails while a back
// buffer is still referenced.
int MakeTarget() {
    ID3D11Texture2D* buffer = nullptr;
    HRESULT result =
        D3d.swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer));
    if (SUCCEEDED(result)) {
        result = D3d.device->CreateRenderTargetView(buffer, nullptr, &D3d.target);
    }
    Release(buffer);
    if (FAILED(result)) {
        Report("making the render target", result);
        return 0;
    }
    return 1;
}

// Serves first starts and rebuilds alike, so it leaves rebuilds alone. The order of the chain
// matters: shaders need the compiler and the device, and the target needs the swap chain. The
// first failure skips the rest and releases what there is.
int Start() {
    // The next new frame asks for the refresh rate again, and the pace clock starts over instead
    // of counting the time lost in a rebuild.
    D3d.framesSinceRefreshAsked = REFRESH_ASKED_EVERY_FRAMES;
    D3d.clock = PaceClockState();
    if (!LoadCompiler() || !MakeDevice() || !MakeShaders() || !MakeTarget()) {
        ReleaseDevice();
        return 0;
    }
    D3d.running = 1;
    D3d.zoomedSeen = 0;
    // The watch begins anew because a rebuild makes another swap chain for the window.
    D3d.placeWatchFrames = PLACE_WATCH_FRAMES;
    return 1;
}

// Both results go straight into the caller's fields. When the view fails, the texture stays there
// for a later Release; nothing is released here.
int MakeTexture(int32_t width, int32_t height, DXGI_FORMAT format, ID3D11Texture2D** texture,
                ID3D11ShaderResourceView** view) {
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    HRESULT result = D3d.device->CreateTexture2D(&desc, nullptr, texture);
    if (SUCCEEDED(result)) {
        result = D3d.device->CreateShaderResourceView(*texture, nullptr, view);
    }
    if (FAILED(result)) {
        Report("making a texture", result);
        return 0;
    }
    return 1;
}

// The frame into the newer texture; the one it replaces becomes the older.
int UploadFrame(int newFrame) {
    // An empty frame still gets a texture of 1 by 1, since Direct3D refuses a size of 0.
    int32_t width = PresentCopy.width > 0 ? PresentCopy.width : 1;
    int32_t height = PresentCopy.height > 0 ? PresentCopy.height : 1;
    // The kept size is 0 after ReleaseDevice, so a rebuilt device comes through here even for a
    // repaint and receives the current picture.
    if (width != D3d.frameWidth || height != D3d.frameHeight) {
        for (int i = 0; i < 2; i++) {
            Release(D3d.frameViews[i]);
            Release(D3d.frames[i]);
            if (!MakeTexture(width, height, DXGI_FORMAT_B8G8R8A8_UNORM, &D3d.frames[i],
                             &D3d.frameViews[i])) {
                return 0;
            }
        }
        D3d.frameWidth = width;
        D3d.frameHeight = height;
        // A new size has no frame before it: both hold this one.
        for (int i = 0; i < 2; i++) {
            D3d.context->UpdateSubresource(D3d.frames[i], 0, nullptr, PresentCopy.pixels,
                                           static_cast<UINT>(width) * 4, 0);
        }
        return 1;
    }
    // A repaint leaves both textures alone. Swapping them for it would put the same frame in both
    // and undo the blend. The row pitch is four bytes a pixel, so a width of 320 gives 1280.
    if (newFrame) {
        D3d.newest ^= 1;
        D3d.context->UpdateSubresource(D3d.frames[D3d.newest], 0, nullptr, PresentCopy.pixels,
                                       static_cast<UINT>(width) * 4, 0);
    }
    return 1;
}

// Makes a texture destH texels wide and one high, a weight for each picture row, which SCANLINE
// reads at (d.y, 0). The caller has to keep destH between 1 and SCANLINE_MAX_ROWS, the size of
// rowWeights. A frame 200 pixels high gives 400 lines.
int PrepareRows(int32_t destH) {
    int32_t lines = 2 * PresentCopy.height;
    int32_t reference = ScanlineReferenceHeight(destH);
    if (D3d.rowsTexture != nullptr && D3d.rowsHeight == destH && D3d.rowsLines == lines &&
        D3d.rowsReference == reference) {
        return 1;
    }
    Release(D3d.rowsView);
    Release(D3d.rowsTexture);
    // The CPU filter's own row weights: the two filters darken the same rows alike.
    BuildScanlineRows(D3d.rowWeights, destH, lines, reference);
    if (!MakeTexture(destH, 1, DXGI_FORMAT_R8_UNORM, &D3d.rowsTexture, &D3d.rowsView)) {
        return 0;
    }
    D3d.context->UpdateSubresource(D3d.rowsTexture, 0, nullptr, D3d.rowWeights,
                                   static_cast<UINT>(destH), 0);
    D3d.rowsHeight = destH;
    D3d.rowsLines = lines;
    D3d.rowsReference = reference;
    return 1;
}

// The display's refresh rate and the time of its last refresh: from the desktop's composition
// timing, else the monitor's display mode (whole hertz, 59 meaning 59.94).
void AskRefresh() {
    // Zero means unknown, and it stays when neither source gives a rate.
    D3d.timing.refreshMicros = 0;
    D3d.refreshHz = 0;
    DWM_TIMING_INFO info = {};
    info.cbSize = sizeof info;
    if (SUCCEEDED(DwmGetCompositionTimingInfo(nullptr, &info)) &&
        info.rateRefresh.uiDenominator != 0 && info.rateRefresh.uiNumerator != 0 &&
        Host.counterFrequency > 0) {
        // A rate given as 60000 over 1001 comes out as about 59.94 Hz.
        D3d.refreshHz = static_cast<double>(info.rateRefresh.uiNumerator) /
                        static_cast<double>(info.rateRefresh.uiDenominator);
        // qpcVBlank counts performance counter ticks, as NowMicros does, so the two times can be
        // compared. At 10,000,000 ticks a second, 50,000,000 ticks become 5,000,000 microseconds.
        D3d.timing.refreshBaseMicros = static_cast<double>(info.qpcVBlank) * 1.0e6 /
                                       static_cast<double>(Host.counterFrequency);
    } else {
        HMONITOR monitor = MonitorFromWindow(Host.window, MONITOR_DEFAULTTONEAREST);
        MONITORINFOEXW monitorInfo = {};
        monitorInfo.cbSize = sizeof monitorInfo;
        DEVMODEW mode = {};
        mode.dmSize = sizeof mode;
        // Windows reports 0 or 1 for the hardware's default rate, which is no figure in hertz, so
        // such a mode is passed over.
        if (GetMonitorInfoW(monitor, &monitorInfo) &&
            EnumDisplaySettingsW(monitorInfo.szDevice, ENUM_CURRENT_SETTINGS, &mode) &&
            mode.dmDisplayFrequency > 1) {
            D3d.refreshHz = mode.dmDisplayFrequency;
            if (mode.dmDisplayFrequency % 10 == 9 || mode.dmDisplayFrequency % 10 == 4) {
                D3d.refreshHz = (D3d.refreshHz + 1) * 1000.0 / 1001.0;
            }
            // A display mode does not tell when a refresh happens, so there is no base time to
            // give.
            D3d.timing.refreshBaseMicros = 0;
        }
    }
    if (D3d.refreshHz > 1) {
        // 59.94 Hz gives about 16,683 microseconds.
        D3d.timing.refreshMicros = 1.0e6 / D3d.refreshHz;
    }
}

double NowMicros() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1.0e6 / static_cast<double>(Host.counterFrequency);
}

// Worked out afresh at each call, so a changed setting or a switch to full screen takes effect
// without restarting the presenter. An explicit pacing setting goes to PaceStyleFor as it is; the
// automatic one may be replaced first.
PaceStyle CurrentStyle() {
    int mode = Settings.pacing;
    if (mode == PACING_AUTOMATIC && D3d.tearing && Host.fullScreen) {
        // Full screen with tearing allowed is where a variable refresh rate follows the frames.
        mode = PACING_VRR;
    }
    return PaceStyleFor(mode, D3d.timing.refreshMicros, D3d.timing.frameMicros);
}

// The sync interval and flags of this frame's Present, and the newer frame's share; -1 when
// the frame is not to be shown at all (two frames fell into one refresh: the later one shows).
int PacedInterval(int newFrame, UINT* flags, float* weight) {
    *flags = 0;
    *weight = 1;
    // A repaint goes out with interval 0 and the last blend. It stays away from the pace clock,
    // which would otherwise count it as the arrival of another frame.
    if (!newFrame) {
        *weight = static_cast<float>(D3d.lastWeight);
        return 0;
    }
    // Start sets the count to 256, so the first new frame makes it 257 and asks at once.
    if (++D3d.framesSinceRefreshAsked >= REFRESH_ASKED_EVERY_FRAMES) {
        D3d.framesSinceRefreshAsked = 0;
        AskRefresh();
    }
    // Has to follow AskRefresh, because the timing it fills in feeds the calls from here on.
    int64_t frame = PaceClockArrive(D3d.clock, D3d.timing, NowMicros());
    PaceStyle style = CurrentStyle();
    PaceShow show = PaceShowFrame(D3d.timing, style, frame);
    D3d.lastWeight = show.weight;
    *weight = static_cast<float>(show.weight);
    // Present takes the tearing flag together with a sync interval of 0, which is what this branch
    // returns.
    if (style == PACE_AT_ONCE) {
        *flags = D3d.tearing ? DXGI_PRESENT_ALLOW_TEARING : 0;
        return 0;
    }
    if (show.refreshes <= 0) {
        return -1;
    }
    // Present accepts intervals up to 4, so a frame due for 5 refreshes gets 4.
    return show.refreshes < 4 ? show.refreshes : 4;
}

int ResizeIfNeeded(UINT width, UINT height) {
    if (width == D3d.bufferWidth && height == D3d.bufferHeight) {
        return 1;
    }
    // Both the view and the context's binding hold the back buffer, and ResizeBuffers fails until
    // both have let go.
    Release(D3d.target);
    D3d.context->OMSetRenderTargets(0, nullptr, nullptr);
    UINT flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT |
                 (D3d.tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
    // A count of 0 and an unknown format keep the buffers as they were made, apart from their
    // size.
    HRESULT result = D3d.swapChain->ResizeBuffers(0, width, height, DXGI_FORMAT_UNKNOWN, flags);
    if (FAILED(result)) {
        Report("resizing the swap chain", result);
        return 0;
    }
    D3d.bufferWidth = width;
    D3d.bufferHeight = height;
    return MakeTarget();
}

// The scanlines come first, then smooth scaling, then integer scaling. With crt on, integerScaling
// makes no difference to the shader: without smoothing it is PS_CRT_NEAREST either way. PS_SHARP
// is what remains when all three are off.
PixelShaderKind ShaderFor() {
    if (Settings.crt) {
        return Settings.smoothScaling ? PS_CRT_SMOOTH : PS_CRT_NEAREST;
    }
    if (Settings.smoothScaling) {
        return PS_SMOOTH;
    }
    return Settings.integerScaling ? PS_NEAREST : PS_SHARP;
}

// One frame drawn and presented; a failed HRESULT when the device went away.
HRESULT DrawOnce(int newFrame) {
    RECT client = {};
    GetClientRect(Host.window, &client);
    if (client.right <= 0 || client.bottom <= 0) {
        return S_OK; // minimised: nothing to draw into
    }
    // Uploading comes before pacing, so a frame that is not shown still takes its place in the
    // pair and the next one blends with its true predecessor. E_FAIL makes D3d11PresenterDraw
    // treat this like a lost device and rebuild everything.
    if (!ResizeIfNeeded(static_cast<UINT>(client.right), static_cast<UINT>(client.bottom)) ||
        !UploadFrame(newFrame)) {
        return E_FAIL;
    }
    UINT flags = 0;
    float weight = 1;
    int interval = PacedInterval(newFrame, &flags, &weight);
    // A skipped frame counts as a success. It has to leave before the wait below, since a wait
    // that succeeds takes a place in the queue, and without a Present nothing would give it back.
    if (interval < 0) {
        return S_OK;
    }
    if (D3d.latencyWaitable != nullptr) {
        WaitForSingleObjectEx(D3d.latencyWaitable, LATENCY_WAIT_MILLIS, TRUE);
    }
    DestRect dest = ComputeDestRect(client.right, client.bottom);
    int32_t destW = dest.right - dest.left;
    int32_t destH = dest.bottom - dest.top;
    PixelShaderKind kind = ShaderFor();
    int crt = kind == PS_CRT_NEAREST || kind == PS_CRT_SMOOTH;
    // The tests run from left to right, so PrepareRows is not reached with a height that would
    // overrun rowWeights. If the weights cannot be had, the picture appears without scanlines, and
    // the device is not given up for it.
    if (crt && (destH > SCANLINE_MAX_ROWS || destH <= 0 || !PrepareRows(destH))) {
        kind = Settings.smoothScaling ? PS_SMOOTH : PS_NEAREST;
        crt = 0;
    }
    const float black[4] = {0, 0, 0, 1};
    // In the flip model Present unbinds the back buffer, so the target has to be bound again for
    // the next frame.
    D3d.context->OMSetRenderTargets(1, &D3d.target, nullptr);
    D3d.context->ClearRenderTargetView(D3d.target, black);
    if (destW > 0 && destH > 0) {
        PictureConstants constants = {};
        constants.srcSize[0] = static_cast<float>(D3d.frameWidth);
        constants.srcSize[1] = static_cast<float>(D3d.frameHeight);
        constants.destOrigin[0] = static_cast<float>(dest.left);
        constants.destOrigin[1] = static_cast<float>(dest.top);
        constants.destSize[0] = static_cast<float>(destW);
        constants.destSize[1] = static_cast<float>(destH);
        constants.newerWeight = weight;
        D3d.context->UpdateSubresource(D3d.constants, 0, nullptr, &constants, 0, 0);
        // Confines the triangle to the picture, which leaves the cleared black around it.
        // SV_Position still counts from the back buffer's corner, hence destOrigin: with dest.left
        // at 160, back buffer column 160 becomes picture column 0.
        D3D11_VIEWPORT viewport = {};
        viewport.TopLeftX = static_cast<float>(dest.left);
        viewport.TopLeftY = static_cast<float>(dest.top);
        viewport.Width = static_cast<float>(destW);
        viewport.Height = static_cast<float>(destH);
        viewport.MaxDepth = 1;
        D3d.context->RSSetViewports(1, &viewport);
        D3d.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // There is no vertex buffer to describe; MainVertex works out the three corners from the
        // vertex number.
        D3d.context->IASetInputLayout(nullptr);
        D3d.context->VSSetShader(D3d.vertexShader, nullptr, 0);
        D3d.context->PSSetShader(D3d.pixelShaders[kind], nullptr, 0);
        D3d.context->PSSetConstantBuffers(0, 1, &D3d.constants);
        // In register order: t0 is the newer frame, t1 the older and t2 the row weights. Swapping
        // the first two would turn the blend around. The shaders without scanlines do not read t2,
        // so it may be null.
        ID3D11ShaderResourceView* views[3] = {D3d.frameViews[D3d.newest],
                                              D3d.frameViews[D3d.newest ^ 1],
                                              crt ? D3d.rowsView : nullptr};
        D3d.context->PSSetShaderResources(0, 3, views);
        D3d.context->PSSetSamplers(0, 1, &D3d.sampler);
        D3d.context->Draw(3, 0);
    }
    D3d.framesDrawn++;
    if ((Forced("removed") && D3d.framesDrawn == 200 && D3d.rebuilds == 0) ||
        (Forced("lost") && D3d.framesDrawn == 200)) {
        return DXGI_ERROR_DEVICE_REMOVED;
    }
    return D3d.swapChain->Present(static_cast<UINT>(interval), flags);
}

// Some implementations give a maximised window its normal size again a moment after a swap
// chain is made for it, at its maximised corner and still maximised. For a while after the
// swap chain is made, a maximised window that finds itself so is given its size back.
void KeepMaximisedPlace() {
    if (D3d.placeWatchFrames <= 0) {
        return;
    }
    D3d.placeWatchFrames--;
    RECT now = {};
    if (!IsZoomed(Host.window) || !GetWindowRect(Host.window, &now)) {
        return;
    }
    const RECT& zoomed = D3d.zoomedPlace;
    // The first maximised rectangle seen becomes the reference. A different corner, as after a
    // move to another display, replaces it and is not corrected.
    if (!D3d.zoomedSeen || now.left != zoomed.left || now.top != zoomed.top) {
        D3d.zoomedSeen = 1;
        D3d.zoomedPlace = now;
        return;
    }
    // Same corner, other size: with (-8, -8) to (1928, 1048) remembered and a window now ending at
    // (800, 600), it is set to 1936 by 1056 again. This runs before DrawOnce reads the client
    // size, so the buffers follow in the same frame.
    if (now.right != zoomed.right || now.bottom != zoomed.bottom) {
        SetWindowPos(Host.window, nullptr, zoomed.left, zoomed.top, zoomed.right - zoomed.left,
                     zoomed.bottom - zoomed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

} // namespace

// Returns 0 when some part could not be made, with everything released again. The rebuild
// allowance is renewed here and not in Start; otherwise the loop in D3d11PresenterDraw would renew
// it with each attempt.
int D3d11PresenterStart() {
    const char* forced = std::getenv("ZUB_D3D11_FAIL");
    if (forced != nullptr) {
        std::snprintf(D3d.forcedFailure, sizeof D3d.forcedFailure, "%s", forced);
    }
    D3d.rebuilds = 0;
    return Start();
}

// Pass 0 for newFrame to show the last frame again. A result of 1 means the frame is dealt with,
// even if the window was minimised or pacing skipped it; 0 means the presenter is not running any
// more.
int D3d11PresenterDraw(int newFrame) {
    if (!D3d.running) {
        return 0;
    }
    KeepMaximisedPlace();
    HRESULT result = DrawOnce(newFrame);
    // The second code is formally a failure, but it says that the graphics card was still busy,
    // not that the device is gone. The frame is dropped and drawing goes on.
    if (SUCCEEDED(result) || result == DXGI_ERROR_WAS_STILL_DRAWING) {
        return 1;
    }
    // A lost device (a driver update, a removed adapter) is made again, a few times at most.
    HRESULT reason = result;
    if (result == DXGI_ERROR_DEVICE_REMOVED || result == DXGI_ERROR_DEVICE_RESET) {
        // Has to be asked while the old device still exists, before ReleaseDevice.
        reason = D3d.device->GetDeviceRemovedReason();
    }
    std::fprintf(stderr, "ZUB64: Direct3D 11: the device was lost (0x%08lX, 0x%08lX)\n",
                 static_cast<unsigned long>(result), static_cast<unsigned long>(reason));
    std::fflush(stderr);
    ReleaseDevice();
    while (D3d.rebuilds < REBUILDS_ALLOWED) {
        // Counted before Start, so failed attempts use up the allowance too and the loop comes to
        // an end.
        D3d.rebuilds++;
        if (Start()) {
            std::fprintf(stderr, "ZUB64: Direct3D 11: the device was made again\n");
            std::fflush(stderr);
            // Drawn as a repaint, so the frame does not enter the pace clock a second time; the
            // new textures are both filled from PresentCopy. If even this fails, the new device is
            // released so that nothing is left running behind the 0.
            return SUCCEEDED(DrawOnce(0)) ? 1 : (ReleaseDevice(), 0);
        }
    }
    return 0;
}

// Also called after D3d11PresenterDraw has given up by itself; by then everything is released and
// there is nothing left to do.
void D3d11PresenterStop() {
    ReleaseDevice();
}

void D3d11PresenterDescribe(wchar_t* text, int chars) {
    // Stays for any style other than the two tested below.
    const wchar_t* pacing = L"at once";
    PaceStyle style = CurrentStyle();
    if (style == PACE_COUNTED) {
        pacing = L"fixed";
    } else if (style == PACE_BLEND) {
        pacing = L"blend";
    }
    wchar_t rate[32] = L"refresh rate unknown";
    if (D3d.refreshHz > 0) {
        // The initialiser fills the rest of the array with zeros, and the limit of 31 leaves the
        // last one alone, so the text ends even if it is cut.
        _snwprintf(rate, 31, L"%.2f Hz", D3d.refreshHz);
    }
    _snwprintf(text, static_cast<size_t>(chars - 1), L"Direct3D 11 (flip model%ls, %ls, %ls)",
               D3d.tearing ? L", tearing" : L"", rate, pacing);
    // _snwprintf writes no closing zero when the text is cut, so it is set by hand, and chars has
    // to be at least 1. A full text reads: Direct3D 11 (flip model, tearing, 59.94 Hz, blend).
    text[chars - 1] = L'\0';
}
