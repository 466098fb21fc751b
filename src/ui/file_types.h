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
    bool OwnPackage;        // defined by our MIME package (the shared MIME database has no type for it)
};

// In the order of the settings dialog's check boxes (first column, then second).
inline constexpr TFileType kFileTypes[8] = {
    {".vur", "CheckBoxVur", "VUR", "application/x-vur", "VUR archive", nullptr, "VUR2", true},
    {".feno", "CheckBoxFeno", "FENO", "application/x-feno", "FENO compressed file", nullptr, nullptr, true},
    {".drav", "CheckBoxDrav", "DRAV", "application/x-drav", "DRAV compressed file", nullptr, nullptr, true},
    {".zip", "CheckBoxZip", "ZIP", "application/zip", nullptr, nullptr, nullptr, false},
    {".jar", "CheckBoxJar", "JAR", "application/x-java-archive", nullptr, nullptr, nullptr, false},
    {".pk3", "CheckBoxPk3", "PK3", "application/x-pk3", "Quake III game archive", "application/zip", nullptr, true},
    {".pk4", "CheckBoxPk4", "PK4", "application/x-pk4", "Doom 3 game archive", "application/zip", nullptr, true},
    // The shared MIME database defines application/x-pak already: only a default is added.
    {".pak", "CheckBoxPak", "PAK", "application/x-pak", nullptr, nullptr, nullptr, false},
};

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
