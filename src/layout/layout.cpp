// What every layout shares: its options' values and the job's look-up.
#include "layout/layout.h"

#include <cstring>

const Layout *findLayout(const char *name, bool byOption) {
    for (size_t i = 0; i < kLayoutCount; ++i) {
        const Layout *layout = kLayouts[i];
        const char *own = byOption ? layout->chosenBy : layout->chosenBy ? nullptr : layout->name;
        if (own && std::strcmp(own, name) == 0)
            return layout;
    }
    return nullptr;
}

const LayoutOption *layoutOptionNamed(const Layout &layout, const char *name) {
    for (size_t i = 0; i < layout.optionCount; ++i)
        if (std::strcmp(layout.options[i].name, name) == 0)
            return &layout.options[i];
    return nullptr;
}

const OptionValue *LayoutJob::option(const char *name) const {
    for (size_t i = options.size(); i-- > 0;)
        if (std::strcmp(options[i].option->name, name) == 0)
            return &options[i];
    return nullptr;
}

namespace {

// A decimal number from 1 to most, digits only (at most ten of them); 0
// when it is none.
uint32_t number(const char *text, size_t length, uint32_t most) {
    if (length == 0 || length > 10)
        return 0;
    uint64_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        n = n * 10 + unsigned(text[i] - '0');
    }
    return n <= most ? static_cast<uint32_t>(n) : 0;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A byte address, decimal or 0x hexadecimal, digits only; false when text
// is none or passes 32 bits.
bool address(const char *text, uint32_t &value) {
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    if (!*digits)
        return false;
    uint64_t n = 0;
    for (const char *c = digits; *c; ++c) {
        const int d = hex ? hexDigit(*c) : (*c >= '0' && *c <= '9' ? *c - '0' : -1);
        if (d < 0)
            return false;
        n = n * (hex ? 16 : 10) + unsigned(d);
        if (n > UINT32_MAX)
            return false;
    }
    value = static_cast<uint32_t>(n);
    return true;
}

} // namespace

bool readOptionValue(const LayoutOption &option, const char *text, OptionValue &value) {
    value = OptionValue();
    value.option = &option;
    value.text = text;
    switch (option.kind) {
    case kFlag:
        return true;
    case kWord:
        for (uint32_t i = 0; option.words[i]; ++i)
            if (std::strcmp(text, option.words[i]) == 0) {
                value.number = i;
                return true;
            }
        return false;
    case kNumber:
        // 0 only as "0" itself, where the range starts at it.
        if (option.least == 0 && std::strcmp(text, "0") == 0)
            return true;
        value.number = number(text, std::strlen(text), option.most);
        return value.number != 0 && value.number >= option.least;
    case kAddress:
        return address(text, value.number) && value.number % option.least == 0;
    case kText:
        return std::strlen(text) >= option.least;
    case kColour:
        if (std::strlen(text) != 6)
            return false;
        for (int i = 0; i < 6; ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                return false;
            value.number = value.number << 4 | unsigned(digit);
        }
        return true;
    case kSize: {
        const char *x = std::strchr(text, 'x');
        value.number = x ? number(text, static_cast<size_t>(x - text), option.most) : 0;
        value.height = x ? number(x + 1, std::strlen(x + 1), option.most) : 0;
        return value.number && value.height;
    }
    }
    return false;
}

std::string badValueText(const LayoutOption &option, const char *text) {
    return std::string("invalid argument '") + text + "' for '--" + option.name +
           "': " + option.wanted;
}
