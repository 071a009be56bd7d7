// The process entry: hands the process's arguments to the console.
#include "console/process/process.h"

int main(int argc, char** argv) { return consoleMain(argc, argv); }
