#include "Pontil/platform/linux/X11ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

// libjpeg's header needs stdio's FILE first.
#include <jpeglib.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include "Pontil/platform/linux/X11ConnectionLoss.h"

namespace pontil {

namespace {

using namespace std::chrono_literals;
constexpr auto kInterval = std::chrono::microseconds(1'000'000 / 30);

void onIoErrorExit(Display*, void* lost) {
    // Returning keeps the process; Xlib treats the connection as dead.
    *static_cast<bool*>(lost) = true;
}

int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// BGRX rows to a JPEG at quality 80, 4:2:0 (libjpeg's default sampling);
// empty when the encoder fails.
std::vector<uint8_t> encode(const uint8_t* pixels, int width, int height, int stride) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(info.next_scanline) * size_t(stride));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> jpeg(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// Draws the pointer's picture (premultiplied ARGB) over the image.
void blendCursor(XImage* image, const XFixesCursorImage* cursor, int left, int top) {
    const int x0 = cursor->x - cursor->xhot - left, y0 = cursor->y - cursor->yhot - top;
    for (int cy = 0; cy < cursor->height; ++cy) {
        const int y = y0 + cy;
        if (y < 0 || y >= image->height) continue;
        auto* row =
            reinterpret_cast<uint8_t*>(image->data) + size_t(y) * size_t(image->bytes_per_line);
        for (int cx = 0; cx < cursor->width; ++cx) {
            const int x = x0 + cx;
            if (x < 0 || x >= image->width) continue;
            const auto argb = uint32_t(cursor->pixels[size_t(cy) * cursor->width + size_t(cx)]);
            const uint32_t alpha = argb >> 24;
            if (alpha == 0) continue;
            uint8_t* p = row + size_t(x) * 4;
            const uint32_t keep = 255 - alpha;
            p[0] = uint8_t((argb & 0xFF) + p[0] * keep / 255);
            p[1] = uint8_t((argb >> 8 & 0xFF) + p[1] * keep / 255);
            p[2] = uint8_t((argb >> 16 & 0xFF) + p[2] * keep / 255);
        }
    }
}

}  // namespace

std::atomic<int> X11ScreenCapture::scaler{SWS_FAST_BILINEAR};
std::atomic<bool> X11ScreenCapture::paced{true};

// What the capture's thread owns; shared so the capture object may go while
// its thread still finishes.
struct X11ScreenCapture::Session {
    std::string display;
    std::atomic<bool> stopping{false};
    int wake[2] = {-1, -1};
    std::function<void(std::vector<uint8_t>)> onPicture;
    std::function<void(const std::string&)> onStop;
    ~Session() {
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
};

X11ScreenCapture::Area X11ScreenCapture::mainArea(const std::vector<Output>& outputs,
                                                  std::optional<size_t> primary, Area root) {
    if (primary && *primary < outputs.size() && outputs[*primary].active)
        return outputs[*primary].area;
    for (const auto& output : outputs)
        if (output.active) return output.area;
    return root;
}

X11ScreenCapture::X11ScreenCapture(std::string display) : display_(std::move(display)) {}

X11ScreenCapture::~X11ScreenCapture() {
    stop();
}

void X11ScreenCapture::start(int maxSize, std::function<void(Started)> completion) {
    std::lock_guard guard(lock_);
    if (thread_.joinable() || stopping_) return;
    auto session = std::make_shared<Session>();
    session->display = display_;
    session->onPicture = onPicture;
    session->onStop = onStop;
    if (::pipe2(session->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        completion({{}, "no pipe"});
        return;
    }
    session_ = session;
    thread_ = std::thread([session, maxSize, completion = std::move(completion)] {
        pthread_setname_np(pthread_self(), "screen-capture");
        capture(*session, maxSize, completion);
    });
}

void X11ScreenCapture::stop() {
    std::thread thread;
    std::shared_ptr<Session> session;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        if (!thread_.joinable()) return;
        thread = std::move(thread_);
        session = session_;
    }
    session->stopping = true;
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(session->wake[1], &byte, 1);
    // Stopped from its own callback: the thread ends once that returns.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

void X11ScreenCapture::capture(Session& s, int maxSize, const std::function<void(Started)>& done) {
    Display* d = XOpenDisplay(s.display.c_str());
    if (!d) {
        done({{}, "cannot open the display " + s.display});
        return;
    }
    bool lost = false;
    x11::keepQuietOnLoss(d);
    XSetIOErrorExitHandler(d, &onIoErrorExit, &lost);
    XSetErrorHandler(&ignoreErrors);
    const Window root = DefaultRootWindow(d);
    const int screen = DefaultScreen(d);

    XShmSegmentInfo shm{};
    shm.shmid = -1;
    XImage* image = nullptr;
    Damage damage = 0;
    SwsContext* scale = nullptr;
    auto finish = [&] {
        if (scale) sws_freeContext(scale);
        if (!lost) {
            if (damage) XDamageDestroy(d, damage);
            if (image) XShmDetach(d, &shm);
        }
        if (image) XDestroyImage(image);
        if (shm.shmaddr) shmdt(shm.shmaddr);
        XCloseDisplay(d);
        x11::forgetConnection(d);
    };

    int damageEvent = 0, damageError = 0, fixesEvent = 0, fixesError = 0;
    if (!XShmQueryExtension(d) || !XDamageQueryExtension(d, &damageEvent, &damageError) ||
        !XFixesQueryExtension(d, &fixesEvent, &fixesError) || DefaultDepth(d, screen) != 24) {
        finish();
        done({{}, "the display lacks MIT-SHM, DAMAGE or XFIXES"});
        return;
    }

    // The main display.
    Area rootArea{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    std::vector<Output> outputs;
    std::optional<size_t> primary;
    int rrEvent = 0, rrError = 0;
    if (XRRQueryExtension(d, &rrEvent, &rrError)) {
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(d, root)) {
            const RROutput primaryId = XRRGetOutputPrimary(d, root);
            for (int i = 0; i < resources->noutput; ++i) {
                Output output;
                if (XRROutputInfo* info = XRRGetOutputInfo(d, resources, resources->outputs[i])) {
                    if (info->crtc)
                        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, resources, info->crtc)) {
                            output.area = {crtc->x, crtc->y, int(crtc->width), int(crtc->height)};
                            output.active = crtc->width > 0 && crtc->height > 0;
                            XRRFreeCrtcInfo(crtc);
                        }
                    XRRFreeOutputInfo(info);
                }
                if (resources->outputs[i] == primaryId) primary = outputs.size();
                outputs.push_back(output);
            }
            XRRFreeScreenResources(resources);
        }
    }
    const Area area = mainArea(outputs, primary, rootArea);
    const Size fitted = size(area.width, area.height, maxSize);

    image = XShmCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, nullptr, &shm,
                            unsigned(area.width), unsigned(area.height));
    if (image && image->bits_per_pixel == 32) {
        shm.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(image->height),
                           IPC_CREAT | 0600);
        if (shm.shmid >= 0) {
            shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
            if (shm.shmaddr == reinterpret_cast<char*>(-1)) shm.shmaddr = image->data = nullptr;
        }
    }
    if (!image || !shm.shmaddr || !XShmAttach(d, &shm)) {
        if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, nullptr);
        if (image && !shm.shmaddr) image->data = nullptr;
        finish();
        done({{}, "cannot share memory with the display"});
        return;
    }
    XSync(d, False);
    // Gone with the last user: the server's and ours.
    shmctl(shm.shmid, IPC_RMID, nullptr);
    damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XFixesSelectCursorInput(d, root, XFixesDisplayCursorNotifyMask);
    XSync(d, False);
    if (lost || s.stopping) {
        finish();
        return;
    }
    done({fitted, ""});

    std::vector<uint8_t> scaled;
    const bool scales = fitted.width != area.width || fitted.height != area.height;
    if (scales) scaled.resize(size_t(fitted.width) * size_t(fitted.height) * 4);
    bool dirty = true;  // the first picture at once
    auto last = std::chrono::steady_clock::now() - kInterval;
    // The pointer is drawn into the picture, so its move is a change too.
    // Nothing tells a client of a move over other clients' windows (a warp
    // gives no raw event either), so its place is looked at once a frame.
    std::optional<std::pair<int, int>> pointerShown;
    auto pointerLooked = last;
    auto inArea = [&](std::pair<int, int> p) {
        return p.first >= area.x && p.first < area.x + area.width && p.second >= area.y &&
               p.second < area.y + area.height;
    };
    auto pointerNow = [&]() -> std::optional<std::pair<int, int>> {
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d, root, &rootReturn, &child, &x, &y, &wx, &wy, &mask) || lost)
            return std::nullopt;
        return std::pair{x, y};
    };
    while (!s.stopping && !lost) {
        while (!lost && XPending(d)) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == damageEvent + XDamageNotify ||
                event.type == fixesEvent + XFixesCursorNotify)
                dirty = true;
        }
        if (lost) break;
        auto now = std::chrono::steady_clock::now();
        if (!dirty && now - pointerLooked >= kInterval) {
            pointerLooked = now;
            auto pointer = pointerNow();
            if (lost) break;
            // A move elsewhere on a larger desktop changes nothing shown.
            if (pointer && pointer != pointerShown &&
                (inArea(*pointer) || (pointerShown && inArea(*pointerShown))))
                dirty = true;
            now = std::chrono::steady_clock::now();
        }
        const auto interval = paced ? std::chrono::steady_clock::duration(kInterval)
                                    : std::chrono::steady_clock::duration::zero();
        if (dirty && now - last >= interval) {
            // What changed until now is in this picture.
            XDamageSubtract(d, damage, None, None);
            dirty = false;
            last = now;
            pointerShown = pointerNow();
            pointerLooked = std::chrono::steady_clock::now();
            if (lost) continue;
            if (!XShmGetImage(d, root, image, area.x, area.y, AllPlanes) || lost) continue;
            if (XFixesCursorImage* cursor = XFixesGetCursorImage(d)) {
                blendCursor(image, cursor, area.x, area.y);
                XFree(cursor);
            }
            const uint8_t* pixels = reinterpret_cast<uint8_t*>(image->data);
            int stride = image->bytes_per_line;
            if (scales) {
                scale = sws_getCachedContext(scale, area.width, area.height, AV_PIX_FMT_BGRA,
                                             fitted.width, fitted.height, AV_PIX_FMT_BGRA,
                                             scaler.load(), nullptr, nullptr, nullptr);
                if (!scale) continue;
                const uint8_t* from[] = {pixels};
                const int fromStride[] = {stride};
                uint8_t* to[] = {scaled.data()};
                const int toStride[] = {fitted.width * 4};
                sws_scale(scale, from, fromStride, 0, area.height, to, toStride);
                pixels = scaled.data();
                stride = fitted.width * 4;
            }
            auto jpeg = encode(pixels, fitted.width, fitted.height, stride);
            if (!jpeg.empty() && s.onPicture && !s.stopping) s.onPicture(std::move(jpeg));
            continue;
        }
        XFlush(d);
        // Until the next picture may go, or the next look at the pointer.
        const auto wait = dirty ? interval - (now - last) : kInterval - (now - pointerLooked);
        const int timeout =
            int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        pollfd fds[] = {{ConnectionNumber(d), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
        if (::poll(fds, 2, timeout) > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // The server went away: the next read notices.
            XPending(d);
            lost = true;
        }
    }
    const bool wasLost = lost && !s.stopping;
    finish();
    if (wasLost && s.onStop) s.onStop("the display went away");
}

std::shared_ptr<ScreenRecorder> X11ScreenRecorder::forDesktop() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* display = std::getenv("DISPLAY");
    if ((session && std::string(session) == "wayland") || !display || !*display)
        return std::make_shared<X11ScreenRecorder>("");
    return std::make_shared<X11ScreenRecorder>(display);
}

bool X11ScreenRecorder::hasAccess() {
    if (display_.empty()) return false;
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    int event = 0, error = 0;
    const bool all = XShmQueryExtension(d) && XDamageQueryExtension(d, &event, &error) &&
                     XFixesQueryExtension(d, &event, &error);
    XCloseDisplay(d);
    return all;
}

std::shared_ptr<ScreenCapture> X11ScreenRecorder::make() {
    return std::make_shared<X11ScreenCapture>(display_);
}

}  // namespace pontil
