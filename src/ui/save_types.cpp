// SPDX-License-Identifier: MIT
// The save dialog's archive types, built from the writable extensions and the format table's names.
#include "ui/save_types.h"

#include "formats/registry.h"

namespace vur {

namespace {

// True for the four compressed tar formats; their labels name the compression after "tar archive,
// " instead of adding " archive" to the format's name.
bool IsCompressedTar(TWriteFormat f) {
    return f == TWriteFormat::TarGz || f == TWriteFormat::TarBz2 || f == TWriteFormat::TarXz ||
           f == TWriteFormat::TarZst;
}

// Walks the formats in the fixed order below. Each one collects every writable extension that
// WriteFormatForName maps back to it once the stem "a" is put before it. Formats that collect none
// are dropped, so every type returned has at least one extension.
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
        // The first extension gets "*" and each later one " *", so extensions ".a" and ".b" give
        // "*.a *.b". That string is then appended in parentheses to the label.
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
    // Built once on the first call, since a function-local static is initialised once even across
    // threads, and the same vector is returned after that.
    static const std::vector<TSaveType> types = Build();
    return types;
}

std::string NameForSaveType(const std::string& name, const TSaveType& type) {
    // Empty names, folder names ending in '/' and names that already end in a writable extension
    // come back unchanged. Any other name gets the type's first extension, which exists for every
    // type SaveTypes returns.
    if (name.empty() || name.back() == '/' || !WritableExtensionOf(name).empty()) return name;
    return name + type.Extensions.front();
}

std::string SwapSaveTypeExtension(const std::string& name, const TSaveType& type) {
    // Only the length of the writable extension found is used. The name loses that many characters
    // and gets the type's first extension, so a name without one is returned untouched.
    const size_t n = WritableExtensionOf(name).size();
    if (n == 0) return name;
    return name.substr(0, name.size() - n) + type.Extensions.front();
}

}  // namespace vur
