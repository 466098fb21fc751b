// SPDX-License-Identifier: MIT
// The modal questions and shell services the window needs, behind one interface (tests answer them).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "ui/save_types.h"

class QWidget;

namespace vur {

enum class TBoxIcon { Error, Warning, Information };
// The overwrite question's answers: Cancel stops the whole operation.
enum class TOverwriteAnswer { Yes, No, Cancel };

// Every answer the window asks the user or the desktop for. The window owns
// one; tests install a scripted one. An empty string means "cancelled".
class TWindowOps {
public:
    virtual ~TWindowOps() = default;
    // A message box with an OK button, or Yes/No when yesNo; true for Yes.
    virtual bool MessageBox(QWidget* parent, const QString& text, const QString& title,
                            TBoxIcon icon, bool yesNo) = 0;
    // "Confirm File Overwrite" with Yes, No and Cancel (warning icon).
    virtual TOverwriteAnswer AskOverwrite(QWidget* parent, const QString& question) = 0;
    // "Open Archive": one existing file, starting at current.
    virtual QString ChooseArchive(QWidget* parent, const QString& current) = 0;
    // "New Archive": a file name to save to (asks before overwriting), with
    // the types offered as filters, the first the default; *chosen is set to
    // the index of the type chosen.
    virtual QString ChooseNewArchive(QWidget* parent, const QString& proposed,
                                     const std::vector<TSaveType>& types, int* chosen) = 0;
    // "Add File(s)": existing files from one folder.
    virtual QStringList ChooseFiles(QWidget* parent, const QString& initialFolder) = 0;
    // A folder, with the caption shown; newFolder offers making one.
    virtual QString ChooseFolder(QWidget* parent, const QString& caption, bool newFolder) = 0;
    // Opens a file with the desktop's default application; false on failure.
    virtual bool OpenWithDefault(const QString& path) = 0;
    // Starts a plain text editor on the file; false when none can be started.
    virtual bool OpenWithEditor(const QString& path) = 0;
    // The user's desktop folder.
    virtual QString DesktopFolder() = 0;
    // Shows a folder in the desktop's file manager; false on failure.
    virtual bool OpenFolder(const QString& path) = 0;
    // The password for an encrypted entry (entryName shown escaped); retry
    // says the last one was wrong. No value: the user declined.
    virtual std::optional<QString> AskPassword(QWidget* parent, const QString& entryName, bool retry) = 0;
};

// What the warning names when no text editor can be started.
inline constexpr const char* kTextEditorName = "a text editor";
// The warning's text when a file that is not text has no program to open it
// (followed by the file's name).
inline constexpr const char* kNoProgramText = "No program is set to open ";

// The real dialogs and desktop services.
class TQtWindowOps : public TWindowOps {
public:
    bool MessageBox(QWidget* parent, const QString& text, const QString& title, TBoxIcon icon,
                    bool yesNo) override;
    TOverwriteAnswer AskOverwrite(QWidget* parent, const QString& question) override;
    std::optional<QString> AskPassword(QWidget* parent, const QString& entryName, bool retry) override;
    QString ChooseArchive(QWidget* parent, const QString& current) override;
    QString ChooseNewArchive(QWidget* parent, const QString& proposed, const std::vector<TSaveType>& types,
                             int* chosen) override;
    QStringList ChooseFiles(QWidget* parent, const QString& initialFolder) override;
    QString ChooseFolder(QWidget* parent, const QString& caption, bool newFolder) override;
    bool OpenWithDefault(const QString& path) override;
    bool OpenWithEditor(const QString& path) override;
    QString DesktopFolder() override;
    bool OpenFolder(const QString& path) override;
};

}  // namespace vur
