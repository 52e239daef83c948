// Ctrl-C on the command line: on POSIX systems SIGINT, on Windows the
// console's control handler.
#pragma once

namespace velmora::cli {

// Calls `handler` on each interrupt from now on, from whatever thread or
// signal context the platform uses: it may only set atomic flags.
void OnInterrupt(void (*handler)());

// Writes `text` to standard error, as a handler may.
void TellFromHandler(const char* text, unsigned size);

}  // namespace velmora::cli
