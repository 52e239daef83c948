// The comparison rule on random entries in several code pages and locales:
// equality is symmetric and is exactly equality of folded texts, the order is
// antisymmetric and transitive, and the digit fast path agrees with the full
// rule.
#include <cstdlib>
#include <memory>
#include <string>

#include "core/rule/Collation.h"
#include "core/rule/KeyShortcuts.h"

using namespace velmora;

namespace {

const Collation& Rule(uint8_t pick) {
    static const LocaleSettings settings[] = {
        {"UTF-8", ""},        {"UTF-8", "zh_CN"}, {"windows-936", "zh_CN"},
        {"GB18030", "zh_CN"}, {"UTF-8", "de_DE"}, {"UTF-8", "tr_TR"}};
    static std::unique_ptr<Collation> rules[6];
    size_t i = pick % 6;
    if (!rules[i]) rules[i] = std::make_unique<Collation>(settings[i]);
    return *rules[i];
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    const Collation& rule = Rule(bytes[0]);
    std::string rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    // Three entries separated by 0xFF 0x00 ... any split will do: use '\n'.
    std::string e[3];
    size_t k = 0;
    for (char c : rest) {
        if (c == '\n' && k < 2) {
            ++k;
        } else {
            e[k] += c;
        }
    }
    const std::string &a = e[0], &b = e[1], &c = e[2];
    int ab = rule.Compare(a, b), ba = rule.Compare(b, a);
    Check(ab == -ba);
    Check((ab == 0) == rule.Equal(a, b));
    Check((ab == 0) == (rule.Folded(a) == rule.Folded(b)));
    int bc = rule.Compare(b, c), ac = rule.Compare(a, c);
    if (ab <= 0 && bc <= 0) Check(ac <= 0);
    if (ab >= 0 && bc >= 0) Check(ac >= 0);
    int full = CompareKeys(rule.Shortcuts().MakeFullKey(a), rule.Shortcuts().MakeFullKey(b));
    Check(full == CompareKeys(rule.MakeKey(a), rule.MakeKey(b)));
    Check(full == ab);
    if (IsDigitsOnly(a) && IsDigitsOnly(b)) Check(CompareDigits(a, b) == full);
    if (IsDigitsOnly(a) && !IsDigitsOnly(b))
        if (auto fast = rule.Shortcuts().CompareDigitsWithOther(a, b)) Check(*fast == full);
    return 0;
}
