#include "cli/Interrupt.h"

#include <signal.h>

namespace velmora::cli {
namespace {

void (*current)() = nullptr;

void OnSignal(int) {
    if (current != nullptr) current();
}

}  // namespace

void OnInterrupt(void (*handler)()) {
    current = handler;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace velmora::cli
