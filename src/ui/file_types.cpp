// SPDX-License-Identifier: MIT
// Text of the MIME package and of the desktop entry, built from the type table.
#include "ui/file_types.h"

#include "core/archive.h"

namespace vur {

namespace {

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

std::string DesktopEntry(const std::string& program) {
    std::string mimes;
    for (const TFileType& t : kFileTypes) mimes += std::string(t.MimeType) + ";";
    // The archives the program reads but is never made the default for.
    for (const std::string& m : ReadOnlyMimeTypes()) mimes += m + ";";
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
