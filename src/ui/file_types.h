// SPDX-License-Identifier: MIT
// The archive types the window can be registered for, and the desktop files generated from them.
#pragma once

#include <string>

namespace vur {

struct TFileType {
    const char* Extension;  // with the dot, lower case
    const char* CheckBox;   // the settings dialog's check box for it
    const char* Caption;    // the check box's caption
    const char* MimeType;
    const char* Comment;    // description, for types our MIME package defines
    const char* SubClassOf; // parent MIME type, or null
    const char* Magic;      // signature at offset 0, or null
    bool OwnPackage;        // defined by our MIME package (the desktop has no type for it)
};

// In the order of the settings dialog's check boxes (first column, then
// second). Built from the format table: a format's own extension takes its
// MIME type and signature from there; the window adds the aliases .jar, .pk3
// and .pk4 (ZIP archives under types of their own) and the captions.
extern const TFileType kFileTypes[8];

// Name of the desktop entry (the application id in mimeapps.list).
inline constexpr const char* kDesktopFileName = "vur.desktop";
// Name of our MIME package under mime/packages.
inline constexpr const char* kMimePackageName = "vur-archives.xml";

// The freedesktop shared-MIME-info package for the types marked OwnPackage.
std::string MimePackageXml();

// The desktop entry that opens every type of the table with program (a full
// path; quoted as the Exec key requires) and the file as its one argument.
std::string DesktopEntry(const std::string& program);

}  // namespace vur
