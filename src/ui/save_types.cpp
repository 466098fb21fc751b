// SPDX-License-Identifier: MIT
// The save dialog's archive types, built from the writable extensions and the format table's names.
#include "ui/save_types.h"

#include "formats/registry.h"

namespace vur {

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The length of the writable extension name ends in (the longest), or 0.
size_t WritableExtensionLength(const std::string& name) {
    const auto slash = name.rfind('/');
    const std::string base = Lower(slash == std::string::npos ? name : name.substr(slash + 1));
    size_t best = 0;
    for (const std::string& e : WritableExtensions())
        if (base.size() > e.size() && base.compare(base.size() - e.size(), e.size(), e) == 0 && e.size() > best)
            best = e.size();
    return best;
}

bool IsCompressedTar(TWriteFormat f) {
    return f == TWriteFormat::TarGz || f == TWriteFormat::TarBz2 || f == TWriteFormat::TarXz ||
           f == TWriteFormat::TarZst;
}

std::vector<TSaveType> Build() {
    const TWriteFormat order[] = {TWriteFormat::Vur2,   TWriteFormat::Zip,    TWriteFormat::Tar,
                                  TWriteFormat::TarGz,  TWriteFormat::TarBz2, TWriteFormat::TarXz,
                                  TWriteFormat::TarZst, TWriteFormat::SevenZip};
    std::vector<TSaveType> types;
    for (const TWriteFormat f : order) {
        TSaveType t{f, {}, {}};
        for (const std::string& e : WritableExtensions())
            if (WriteFormatForName("a" + e) == f) t.Extensions.push_back(e);
        if (t.Extensions.empty()) continue;  // not written after all
        std::string patterns;
        for (const std::string& e : t.Extensions) patterns += (patterns.empty() ? "*" : " *") + e;
        const std::string name = FormatOf(ReadTypeOf(f)).Name;
        if (f == TWriteFormat::Vur2)
            t.Label = "VUR archive";
        else if (IsCompressedTar(f))
            t.Label = "tar archive, " + name;
        else
            t.Label = name + " archive";
        t.Label += " (" + patterns + ")";
        types.push_back(std::move(t));
    }
    return types;
}

}  // namespace

const std::vector<TSaveType>& SaveTypes() {
    static const std::vector<TSaveType> types = Build();
    return types;
}

std::string NameForSaveType(const std::string& name, const TSaveType& type) {
    if (name.empty() || name.back() == '/' || WritableExtensionLength(name) > 0) return name;
    return name + type.Extensions.front();
}

std::string SwapSaveTypeExtension(const std::string& name, const TSaveType& type) {
    const size_t n = WritableExtensionLength(name);
    if (n == 0) return name;
    return name.substr(0, name.size() - n) + type.Extensions.front();
}

}  // namespace vur
