// Allocates a block and forgets it before it ends: the sanitized suite's proof that its leak check
// reports a leak on this machine, before it trusts the check's silence on everything else.

#include <cstdlib>

// The only pointer to the block lives here, and is cleared: nothing that LeakSanitizer scans holds it.
void* volatile lastBlock = nullptr;

int main() {
    lastBlock = std::malloc(48);
    lastBlock = nullptr;
    return 0;
}
