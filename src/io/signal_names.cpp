#include "io/signal_names.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace {

std::atomic<SignalNameTable *> current(nullptr);
std::mutex growing; // several threads of a program (the tests') may enter names at once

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
    return table;
}

} // namespace

int enterSignalName(void *name) {
    std::lock_guard<std::mutex> lock(growing);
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
    current.store(larger);
    return static_cast<int>(used);
}

void *leaveSignalName(int slot) {
    if (slot < 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(growing);
    SignalNameTable *table = current.load();
    return table ? table->slots[slot].exchange(nullptr) : nullptr;
}

const SignalNameTable *signalNames() { return current.load(); }
