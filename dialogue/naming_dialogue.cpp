#include "dialogue/naming_dialogue.h"
void runNamingDialogue() { for (;;) {} }
