// Stand-in until the print rules land.
#include "console/screen/screen.h"
TextScreen textScreen;
const std::array<uint32_t, 16> DEFAULT_PALETTE{};
bool createPage(ScreenPage&, int) { return false; }
bool copyPage(ScreenPage&, const ScreenPage&) { return false; }
void releasePage(ScreenPage&) {}
void setScreenMode(int32_t) {}
void clearScreen() {}
void fitPrintItem(const std::string&) {}
void printText(const std::string&, int) {}
void newLine() {}
void drawGlyph(int) {}
int32_t textPixelWidth(const std::string& t) { return int32_t(t.size()) * 8; }
void copyPagePixels(ScreenPage&, const ScreenPage&) {}
void invertCellAtPrintPosition() {}
void resetTextScreenForTests() {}
