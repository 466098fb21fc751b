// SPDX-License-Identifier: MIT
// Where the desktop keeps which program opens which file type (freedesktop here; a registry on Windows).
#pragma once

#include <string>

#include "ui/file_types.h"

namespace vur {

// The settings dialog's view of the desktop's file associations. Writes raise
// VurError with the failing file's name.
class TAssociationStore {
public:
    virtual ~TAssociationStore() = default;
    // Whether this program is the desktop's default opener of the type.
    virtual bool IsAssociated(const TFileType& type) = 0;
    // The program's own entries: its description, icon and open command (a
    // desktop entry) and the MIME types the desktop lacks. Rewritten on every OK.
    virtual void WriteProgramEntries() = 0;
    // Makes this program the default opener of the type (on) or withdraws it.
    virtual void SetDefault(const TFileType& type, bool on) = 0;
    // Tells the desktop that associations changed (refreshes its caches).
    virtual void NotifyChanged() = 0;
};

// The freedesktop store: the desktop entry in $XDG_DATA_HOME/applications,
// the MIME package in $XDG_DATA_HOME/mime/packages and the defaults in the
// [Default Applications] group of $XDG_CONFIG_HOME/mimeapps.list (the usual
// ~/.local/share and ~/.config when those are unset).
class TXdgAssociationStore : public TAssociationStore {
public:
    // program: full path written into the desktop entry's Exec line.
    explicit TXdgAssociationStore(std::string program);
    bool IsAssociated(const TFileType& type) override;
    void WriteProgramEntries() override;
    void SetDefault(const TFileType& type, bool on) override;
    void NotifyChanged() override;

    static std::string DataHome();
    static std::string ConfigHome();
    std::string DesktopFilePath() const;
    std::string MimePackagePath() const;
    std::string MimeAppsPath() const;
    // Whether the desktop entry installed under $XDG_DATA_DIRS names this program.
    bool InstalledEntryNamesProgram() const;

private:
    std::string Program;
};

// Reads the default application list of a MIME type from mimeapps.list text.
std::string MimeAppsDefault(const std::string& text, const std::string& mimeType);
// mimeapps.list text with the MIME type's default list set to value, or the
// key removed when value is empty; every other line kept as it was.
std::string MimeAppsWithDefault(const std::string& text, const std::string& mimeType,
                                const std::string& value);

}  // namespace vur
