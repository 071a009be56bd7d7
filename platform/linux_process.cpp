#include "platform/platform.h"
std::string platformExecutablePath() { return {}; }
bool platformChangeDirectory(const std::string&) { return false; }
void platformShowCriticalMessage(const std::string&, const std::string&) {}
