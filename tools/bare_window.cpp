// bare-window: the least a freeglut program can do to show a 640 x 480
// picture, as the yardstick for the naming utility's launch time, memory and
// idle CPU (scripts/measure.sh). It opens one window with the same display
// mode the console uses, draws the picture with one glDrawPixels whenever
// freeglut asks for a redraw, and does nothing else: no timer, no threads,
// no keyboard handling. Closing the window ends it.
//
//   bare-window [PICTURE]
//
// PICTURE is a raw file of 640 x 480 pixels of 4 bytes (blue, green, red,
// unused), top row first; the measuring script passes the console's banner
// so that both programs are timed to the same picture. Without it the
// window shows a grey field.
#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int PICTURE_WIDTH = 640;
constexpr int PICTURE_HEIGHT = 480;

std::vector<uint32_t> picture(PICTURE_WIDTH * PICTURE_HEIGHT, 0xFF808080u);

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

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    if (argc > 1) readPicture(argv[1]);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(PICTURE_WIDTH, PICTURE_HEIGHT);
    glutCreateWindow("Bare Window");
    glutDisplayFunc(onGlutDisplay);
    glutMainLoop();
    return 0;
}
