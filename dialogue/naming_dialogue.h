// The naming dialogue: the whole of the utility's own behaviour, run on the
// program thread.
#pragma once

[[noreturn]] void runNamingDialogue();
