// SPDX-License-Identifier: MIT
// The window's type table, the MIME package and the desktop entry, built from the format table.
#include "ui/file_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "formats/registry.h"

namespace vur {

namespace {

// What the window adds to the format table for each check box.
struct WindowType {
    const char* Extension;
    const char* CheckBox;
    const char* Caption;
    const char* AliasMimeType;  // an alias: the MIME type of its own (the format's otherwise)
    const char* Comment;        // set when our MIME package defines the type
};

constexpr WindowType kWindowTypes[8] = {
    {".vur", "CheckBoxVur", "VUR", nullptr, "VUR archive"},
    {".feno", "CheckBoxFeno", "FENO", nullptr, "FENO compressed file"},
    {".drav", "CheckBoxDrav", "DRAV", nullptr, "DRAV compressed file"},
    {".zip", "CheckBoxZip", "ZIP", nullptr, nullptr},
    {".jar", "CheckBoxJar", "JAR", "application/x-java-archive", nullptr},
    {".pk3", "CheckBoxPk3", "PK3", "application/x-pk3", "Quake III game archive"},
    {".pk4", "CheckBoxPk4", "PK4", "application/x-pk4", "Doom 3 game archive"},
    {".pak", "CheckBoxPak", "PAK", nullptr, "Quake game archive"},
};

// The format that claims an extension: its own (first) or one it also opens.
const FormatInfo& FormatClaiming(const std::string& extension) {
    for (const FormatInfo& f : Formats())
        for (const std::string& e : f.Extensions)
            if (e == extension) return f;
    throw std::logic_error("no format opens " + extension);
}

// A signature at the start of the file that is long and plain enough to
// claim files by content (a single byte would claim all sorts of files).
bool UsableMagic(const FormatInfo& f) {
    if (f.How != Recognition::StartOfFile || f.Signature.size() < 4) return false;
    for (const char c : f.Signature)
        if (!std::isprint(static_cast<unsigned char>(c))) return false;
    return true;
}

TFileType MakeType(size_t i) {
    // The signatures as C strings, kept for the program's life.
    static std::array<std::string, 8> magics;
    const WindowType& w = kWindowTypes[i];
    const FormatInfo& f = FormatClaiming(w.Extension);
    const bool own = w.AliasMimeType == nullptr;
    TFileType t{};
    t.Extension = w.Extension;
    t.CheckBox = w.CheckBox;
    t.Caption = w.Caption;
    t.MimeType = own ? f.MimeType : w.AliasMimeType;
    t.Comment = w.Comment;
    t.OwnPackage = w.Comment != nullptr;
    // An alias is the format's file under another name: a sub-class of it.
    t.SubClassOf = !own && t.OwnPackage ? f.MimeType : nullptr;
    if (own && t.OwnPackage && UsableMagic(f)) {
        magics[i] = std::string(f.Signature);
        t.Magic = magics[i].c_str();
    }
    return t;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a
// backslash; and '%' is doubled because Exec expands field codes.
std::string ExecQuote(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\') {
            out += "\\\\\\\\";  // escaped for Exec, then each backslash for the key file
            continue;
        }
        if (c == '"' || c == '`' || c == '$') out += "\\\\";
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string MimePackageXml() {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const TFileType& t : kFileTypes) {
        if (!t.OwnPackage) continue;
        x += "  <mime-type type=\"" + std::string(t.MimeType) + "\">\n";
        x += "    <comment>" + XmlEscape(t.Comment) + "</comment>\n";
        if (t.SubClassOf) x += "    <sub-class-of type=\"" + std::string(t.SubClassOf) + "\"/>\n";
        x += "    <generic-icon name=\"package-x-generic\"/>\n";
        if (t.Magic) {
            x += "    <magic priority=\"50\">\n      <match type=\"string\" offset=\"0\" value=\"" +
                 XmlEscape(t.Magic) + "\"/>\n    </magic>\n";
        }
        x += "    <glob pattern=\"*" + std::string(t.Extension) + "\"/>\n";
        x += "  </mime-type>\n";
    }
    x += "</mime-info>\n";
    return x;
}

const TFileType kFileTypes[8] = {MakeType(0), MakeType(1), MakeType(2), MakeType(3),
                                 MakeType(4), MakeType(5), MakeType(6), MakeType(7)};

std::string DesktopEntry(const std::string& program) {
    // The window's types, then any other format with a MIME type.
    std::string mimes;
    std::vector<std::string> listed;
    auto add = [&](const char* mime) {
        if (!mime || std::find(listed.begin(), listed.end(), mime) != listed.end()) return;
        listed.emplace_back(mime);
        mimes += std::string(mime) + ";";
    };
    for (const TFileType& t : kFileTypes) add(t.MimeType);
    for (const FormatInfo& f : Formats()) add(f.MimeType);
    // The key file format takes '\' escapes in string values, so the Exec
    // value's own backslashes are doubled once more (ExecQuote does both).
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=VUR\n"
           "GenericName=File Archiver\n"
           "Comment=Create, list, extract and test VUR, ZIP and other archives\n"
           "Exec=" + ExecQuote(program) + " %f\n"
           "Icon=package-x-generic\n"
           "Terminal=false\n"
           "Categories=Qt;Utility;Archiving;Compression;\n"
           "MimeType=" + mimes + "\n";
}

}  // namespace vur
