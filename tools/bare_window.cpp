// bare-window: the least a freeglut + GL program can do to show a 640 x 480
// picture, an extra column beside the bare SDL window in scripts/measure.sh
// (launch time, idle wake-ups, key-to-echo delay, memory with Mesa loaded).
// It opens one double-buffered window, draws the picture with one
// glDrawPixels whenever freeglut asks for a redraw, and does nothing else:
// no timer, no threads. Closing the window ends it.
//
//   bare-window frame|echo [PICTURE]
//
// echo: every key inverts one 8 x 16 cell (column 40 of row 12) of the
// picture and redraws; a double-buffered GL window has to send the whole
// picture again for that, as a GL program would.
//
// PICTURE is a raw file of 640 x 480 pixels of 4 bytes (blue, green, red,
// unused), top row first; the measuring script passes the console's banner
// so that both programs are timed to the same picture. Without it the
// window shows a grey field.
#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 480;

constexpr int ECHO_X = 39 * 8;
constexpr int ECHO_Y = 11 * 16;

std::vector<uint32_t> picture(PICTURE_WIDTH* PICTURE_HEIGHT, 0xFF808080u);

void readPicture(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
        return;
    }
    size_t wanted = picture.size();
    if (std::fread(picture.data(), sizeof(uint32_t), wanted, file) != wanted)
        std::fprintf(stderr, "%s: shorter than %d x %d x 4 bytes\n", path, PICTURE_WIDTH,
                     PICTURE_HEIGHT);
    std::fclose(file);
}

void onGlutDisplay() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, PICTURE_WIDTH, PICTURE_HEIGHT, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2f(0, 0);
    glPixelZoom(1, -1);
    glDrawPixels(PICTURE_WIDTH, PICTURE_HEIGHT, GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
    glutSwapBuffers();
}

void invertEchoCell() {
    for (int y = ECHO_Y; y < ECHO_Y + 16; ++y)
        for (int x = ECHO_X; x < ECHO_X + 8; ++x) picture[y * PICTURE_WIDTH + x] ^= 0x00FFFFFFu;
    glutPostRedisplay();
}

void onGlutKey(unsigned char, int, int) { invertEchoCell(); }

void onGlutSpecialKey(int, int, int) { invertEchoCell(); }

int usage() {
    std::fprintf(stderr, "usage: bare-window frame|echo [PICTURE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc < 2 || argc > 3) return usage();
    bool echo = std::strcmp(argv[1], "echo") == 0;
    if (!echo && std::strcmp(argv[1], "frame") != 0) return usage();
    if (argc == 3) readPicture(argv[2]);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(PICTURE_WIDTH, PICTURE_HEIGHT);
    glutCreateWindow("Bare Window");
    glutDisplayFunc(onGlutDisplay);
    if (echo) {
        glutKeyboardFunc(onGlutKey);
        glutSpecialFunc(onGlutSpecialKey);
    }
    glutMainLoop();
    return 0;
}
