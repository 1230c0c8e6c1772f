#include "core/base/per_thread.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>

namespace kvale::per_thread_detail {

unsigned long takeSlot(Deleter deleter) {
    const DWORD slot = FlsAlloc(deleter);
    if (slot == FLS_OUT_OF_INDEXES) {
        // A few slots a process; running out means the program itself is broken.
        std::abort();
    }
    return slot;
}

void* slotValue(unsigned long slot) {
    return FlsGetValue(slot);
}

void setSlotValue(unsigned long slot, void* value) {
    FlsSetValue(slot, value);
}

}  // namespace kvale::per_thread_detail
#endif
