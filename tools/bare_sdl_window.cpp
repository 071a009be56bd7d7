// bare-sdl-window: the least an SDL2 program with a software window surface
// can do to show a 640 x 480 picture and echo keys, as the floor that
// scripts/measure.sh holds the naming utility against (launch time, idle
// wake-ups, key-to-echo delay, memory). It sleeps in SDL_WaitEvent and does
// nothing else: no timer, no thread of its own, no text.
//
//   bare-sdl-window frame|echo [PICTURE]
//
// frame: draws the picture once (again only when the window is exposed or
// resized) and idles. echo: the same, and every key-down inverts one 8 x 16
// cell (column 40 of row 12, where the naming utility echoes the first name
// line) and sends just that rectangle with SDL_UpdateWindowSurfaceRects, so
// that the echo is timed exactly as the utility's: from the key press to the
// first changed pixel of the cell.
//
// PICTURE is a raw file of 640 x 480 pixels of 4 bytes (blue, green, red,
// unused), top row first; the measuring script passes the utility's banner
// so that both launches are timed to the same picture. Without it the
// window shows a grey field.
#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 480;
constexpr SDL_Rect ECHO_CELL = {39 * 8, 11 * 16, 8, 16};

struct BareWindow {
    SDL_Window* window = nullptr;
    std::vector<uint32_t> picture =
        std::vector<uint32_t>(PICTURE_WIDTH * PICTURE_HEIGHT, 0xFF808080u);
    bool echo = false;
};

bool readPicture(const char* path, std::vector<uint32_t>& picture) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    size_t wanted = picture.size();
    bool complete = std::fread(picture.data(), sizeof(uint32_t), wanted, file) == wanted;
    std::fclose(file);
    if (!complete)
        std::fprintf(stderr, "%s: shorter than %d x %d x 4 bytes\n", path, PICTURE_WIDTH,
                     PICTURE_HEIGHT);
    return complete;
}

// The picture is blitted rather than copied so that any surface format the
// X server gives is served; on a 24-bit visual the blit is a plain copy.
void drawPicture(BareWindow& bare) {
    SDL_Surface* target = SDL_GetWindowSurface(bare.window);
    if (target == nullptr) return;
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(bare.picture.data(), PICTURE_WIDTH, PICTURE_HEIGHT, 32,
                                           PICTURE_WIDTH * 4, SDL_PIXELFORMAT_RGB888);
    if (source == nullptr) return;
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(bare.window);
}

// The cell is inverted in the picture too, so that a redraw on an expose
// keeps it as the keys left it.
void invertEchoCell(BareWindow& bare) {
    for (int y = ECHO_CELL.y; y < ECHO_CELL.y + ECHO_CELL.h; ++y)
        for (int x = ECHO_CELL.x; x < ECHO_CELL.x + ECHO_CELL.w; ++x)
            bare.picture[y * PICTURE_WIDTH + x] ^= 0x00FFFFFFu;
    SDL_Surface* target = SDL_GetWindowSurface(bare.window);
    if (target == nullptr || target->format->BytesPerPixel != 4) return;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    auto* pixels = static_cast<uint8_t*>(target->pixels);
    uint32_t colourBits = target->format->Rmask | target->format->Gmask | target->format->Bmask;
    for (int y = ECHO_CELL.y; y < ECHO_CELL.y + ECHO_CELL.h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + y * target->pitch);
        for (int x = ECHO_CELL.x; x < ECHO_CELL.x + ECHO_CELL.w; ++x) row[x] ^= colourBits;
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_UpdateWindowSurfaceRects(bare.window, &ECHO_CELL, 1);
}

// Returns false once the window has been closed.
bool handleEvent(BareWindow& bare, const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: return false;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                drawPicture(bare);
            return true;
        case SDL_KEYDOWN:
            if (bare.echo && event.key.repeat == 0) invertEchoCell(bare);
            return true;
        default: return true;
    }
}

int usage() {
    std::fprintf(stderr, "usage: bare-sdl-window frame|echo [PICTURE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) return usage();
    BareWindow bare;
    if (std::strcmp(argv[1], "echo") == 0)
        bare.echo = true;
    else if (std::strcmp(argv[1], "frame") != 0)
        return usage();
    if (argc == 3 && !readPicture(argv[2], bare.picture)) return 1;

    // Without this SDL backs the window surface with a GL renderer, which
    // loads Mesa and multiplies the memory and the launch time.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    bare.window = SDL_CreateWindow("Bare SDL Window", SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, PICTURE_WIDTH, PICTURE_HEIGHT, 0);
    if (bare.window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    drawPicture(bare);
    SDL_Event event;
    while (SDL_WaitEvent(&event) && handleEvent(bare, event)) {}
    // Ends without SDL_DestroyWindow or SDL_Quit: the X server frees the
    // window with the connection. SDL 2.26 sends itself wake-up messages over
    // a second X connection, and a close often raced with one of them: it
    // reached the destroyed window, and Xlib's default error handler ended
    // the process with 1 while it closed that connection.
    return 0;
}
