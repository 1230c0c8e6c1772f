#pragma once

// One object per thread, made on first use and destroyed when its thread ends.
//
// A plain `thread_local` with a destructor is not safe under MinGW-w64: its emulated
// TLS frees a thread's storage before the destructors registered for it have run, so
// the first import worker that ends corrupts the heap. On Windows the object lives in
// a fiber-local slot instead, whose callback the system runs at thread exit.

#include <memory>

namespace kvale {

#ifdef _WIN32
namespace per_thread_detail {
using Deleter = void (*)(void*);
// One slot per object type, taken once for the process.
unsigned long takeSlot(Deleter deleter);
void* slotValue(unsigned long slot);
void setSlotValue(unsigned long slot, void* value);
}  // namespace per_thread_detail
#endif

template <typename T>
T& perThread() {
#ifdef _WIN32
    static const unsigned long slot =
        per_thread_detail::takeSlot([](void* value) { delete static_cast<T*>(value); });
    if (auto* value = static_cast<T*>(per_thread_detail::slotValue(slot))) {
        return *value;
    }
    auto made = std::make_unique<T>();
    per_thread_detail::setSlotValue(slot, made.get());
    return *made.release();
#else
    thread_local T value;
    return value;
#endif
}

}  // namespace kvale
