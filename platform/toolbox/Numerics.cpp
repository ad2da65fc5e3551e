#include "platform/toolbox/Numerics.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// nearbyint, not rint: the compiler may expand rint assuming the default direction.
double TbxRoundToIntegral(double x) { return std::nearbyint(x); }

void TbxSetRound(int16_t direction) {
    switch (direction) {
    case kRoundToNearest: std::fesetround(FE_TONEAREST); break;
    case kRoundTowardZero: std::fesetround(FE_TOWARDZERO); break;
    case kRoundUpward: std::fesetround(FE_UPWARD); break;
    case kRoundDownward: std::fesetround(FE_DOWNWARD); break;
    default: break;
    }
}

double TbxPower(double x, double y) { return std::pow(x, y); }

void TbxNum2Str(const DecForm* form, double x, uint8_t* out) {
    std::string text;
    if (std::isnan(x)) {
        text = "NAN";
    } else if (std::isinf(x)) {
        text = x < 0 ? "-INF" : "INF";
    } else {
        char buffer[400];
        int digits = form->digits;
        if (form->style == 1) {
            if (digits < 0) digits = 0;
            if (digits > 60) digits = 60;
            std::snprintf(buffer, sizeof buffer, "%.*f", digits, x);
            text = buffer;
        } else {
            if (digits < 1) digits = 1;
            if (digits > 40) digits = 40;
            std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
            text = buffer;
            // The exponent without leading zeros: "e+03" becomes "e+3".
            size_t e = text.find('e');
            size_t first = e + 2;
            while (first + 1 < text.size() && text[first] == '0') text.erase(first, 1);
        }
    }
    if (text.size() > 255) text.resize(255);
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

void TbxStringToNum(const uint8_t* text, int32_t* value) {
    int length = text[0], i = 1;
    bool negative = false;
    if (i <= length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t result = 0;
    for (; i <= length && text[i] >= '0' && text[i] <= '9'; ++i) result = result * 10 + uint32_t(text[i] - '0');
    *value = int32_t(negative ? 0u - result : result);
}
