#include "io/signal_names.h"

#include <cstdlib>
#include <new>

namespace {

// The names part of the signal state (the rest is each host's record, in
// output_file_posix.cpp and output_file_win32.cpp): the table as it stands,
// which the handler reads.
std::atomic<SignalNameTable *> current(nullptr);
// Several threads of a program (the tests') may enter names at once: a
// spin lock, held for a few stores (the MinGW build has no std::mutex).
std::atomic_flag growing = ATOMIC_FLAG_INIT;

struct Growing {
    Growing() {
        while (growing.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Growing() { growing.clear(std::memory_order_release); }
};

SignalNameTable *makeTable(size_t capacity) {
    SignalNameTable *table = new (std::nothrow) SignalNameTable;
    std::atomic<void *> *slots = new (std::nothrow) std::atomic<void *>[capacity];
    if (!table || !slots) {
        delete table;
        delete[] slots;
        return nullptr;
    }
    for (size_t i = 0; i < capacity; ++i)
        slots[i].store(nullptr);
    table->capacity = capacity;
    table->slots = slots;
    table->previous = nullptr;
    return table;
}

} // namespace

int enterSignalName(void *name) {
    Growing lock;
    SignalNameTable *table = current.load();
    if (table)
        for (size_t i = 0; i < table->capacity; ++i)
            if (!table->slots[i].load()) {
                table->slots[i].store(name);
                return static_cast<int>(i);
            }
    // Full: a table twice as large, the names copied before it is put in
    // place, so that the handler always finds every name in one of them.
    const size_t capacity = table ? 2 * table->capacity : 16;
    SignalNameTable *larger = makeTable(capacity);
    if (!larger)
        return -1;
    const size_t used = table ? table->capacity : 0;
    for (size_t i = 0; i < used; ++i)
        larger->slots[i].store(table->slots[i].load());
    larger->slots[used].store(name);
    larger->previous = table;
    current.store(larger);
    return static_cast<int>(used);
}

void *leaveSignalName(int slot) {
    if (slot < 0)
        return nullptr;
    Growing lock;
    SignalNameTable *table = current.load();
    return table ? table->slots[slot].exchange(nullptr) : nullptr;
}

const SignalNameTable *signalNames() { return current.load(); }
