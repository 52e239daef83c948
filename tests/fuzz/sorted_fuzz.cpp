// The sorted list: bulk loading and merging give exactly what one sorted
// insertion after another gives, including which text of equal entries stays;
// and an unsorted list's lookup finds exactly the equal entries.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/list/StringList.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    static auto rule = std::make_shared<const Collation>(LocaleSettings{"UTF-8", "zh_CN"});
    std::string text(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    // Lines before the first 0x01 byte are the file, the rest the memo.
    std::vector<std::string> file, memo;
    std::vector<std::string>* into = &file;
    std::string line;
    for (char c : text) {
        if (c == '\x01' && into == &file) {
            if (!line.empty()) into->push_back(line);
            line.clear();
            into = &memo;
        } else if (c == '\n') {
            into->push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) into->push_back(line);

    TStringList oneByOne(rule), bulk(rule);
    oneByOne.SetSorted(true);
    bulk.SetSorted(true);
    for (const auto& s : file) oneByOne.Add(s);
    for (const auto& s : memo) oneByOne.Add(s);
    NumberText t;
    for (const auto& s : file) {
        t.lines.push_back({t.text.Size(), static_cast<uint32_t>(s.size())});
        t.text.Append(s);
    }
    bulk.Assign(t);
    bulk.AddStrings(memo);
    if (oneByOne.Count() != bulk.Count()) std::abort();
    for (int i = 0; i < bulk.Count(); ++i)
        if (oneByOne.Strings(i) != bulk.Strings(i)) std::abort();
    for (int i = 1; i < bulk.Count(); ++i)
        if (rule->Compare(bulk.Strings(i - 1), bulk.Strings(i)) >= 0) std::abort();

    // The memo as an old list: the lookup finds exactly the equal entries,
    // asked in order as the comparison step asks, and the first of them.
    TStringList old(rule);
    old.AddStrings(memo);
    for (int i = 0; i < bulk.Count(); ++i) {
        bool equal = false;
        for (const auto& s : memo) equal = equal || rule->Equal(s, bulk.Strings(i));
        if (old.Contains(bulk, i) != equal) std::abort();
    }
    for (const auto& s : file) {
        int first = -1;
        for (int j = 0; j < old.Count() && first < 0; ++j)
            if (rule->Equal(old.Strings(j), s)) first = j;
        if (old.IndexOf(s) != first) std::abort();
    }
    return 0;
}
