// SPDX-License-Identifier: MIT
// The real message boxes, file and folder dialogs and desktop services.
#include "ui/window_ops.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "base/fsutil.h"

namespace vur {

namespace {

// The busy cursor of a running operation is lifted while the user answers.
class TNormalCursor {
public:
    // Pushes an arrow cursor onto the override stack and pops it on scope exit, so any busy cursor
    // beneath returns when the dialog closes on every return path.
    TNormalCursor() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~TNormalCursor() { QApplication::restoreOverrideCursor(); }
    TNormalCursor(const TNormalCursor&) = delete;
    TNormalCursor& operator=(const TNormalCursor&) = delete;
};

// Filters are separated by ";;", and the first, which lists every archive pattern, is the one the
// dialog starts with.
const char kArchiveFilter[] =
    "All archives (*.vur *.feno *.drav *.zip *.jar *.pk3 *.pk4 *.pak *.exe);;"
    "VUR archive (*.vur);;FENO file (*.feno);;DRAV file (*.drav);;"
    "ZIP archive (*.zip *.jar *.pk3 *.pk4);;QUAKE archive (*.pak);;SFX archive (*.exe);;"
    "All files (*)";

// Plain text editors tried in turn when the desktop cannot open a file.
const char* const kTextEditors[] = {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad",
                                    "xed", "pluma", "featherpad", "leafpad"};

}  // namespace

bool TQtWindowOps::MessageBox(QWidget* parent, const QString& text, const QString& title,
                              TBoxIcon icon, bool yesNo) {
    TNormalCursor cursor;
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // Error maps to Critical, Warning to Warning, and anything else to Information.
    box.setIcon(icon == TBoxIcon::Error     ? QMessageBox::Critical
                : icon == TBoxIcon::Warning ? QMessageBox::Warning
                                            : QMessageBox::Information);
    if (yesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    // An OK-only box always yields false, since Ok never equals Yes. Closing a Yes/No box without
    // choosing Yes also gives false.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> TQtWindowOps::AskPassword(QWidget* parent, const QString& entryName, bool retry) {
    TNormalCursor cursor;
    QInputDialog d(parent);
    d.setWindowTitle("Password");
    // A retry prefixes "Wrong password. " to the usual prompt.
    d.setLabelText((retry ? QString("Wrong password. ") : QString()) + "Password for " + entryName + ":");
    d.setTextEchoMode(QLineEdit::Password);
    // Cancel gives no value, while an accepted empty field gives an empty string, so the two stay
    // distinguishable.
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return d.textValue();
}

TOverwriteAnswer TQtWindowOps::AskOverwrite(QWidget* parent, const QString& question) {
    TNormalCursor cursor;
    QMessageBox box(parent);
    box.setWindowTitle("Confirm File Overwrite");
    box.setText(question);
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape maps to Cancel, and any result other than Yes or No is reported as Cancel.
    box.setEscapeButton(QMessageBox::Cancel);
    const int answer = box.exec();
    return answer == QMessageBox::Yes  ? TOverwriteAnswer::Yes
           : answer == QMessageBox::No ? TOverwriteAnswer::No
                                       : TOverwriteAnswer::Cancel;
}

QString TQtWindowOps::ChooseArchive(QWidget* parent, const QString& current) {
    TNormalCursor cursor;
    QFileDialog d(parent, "Open Archive");
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setNameFilter(kArchiveFilter);
    // The dialog appends "vur" to a typed name that has no suffix.
    d.setDefaultSuffix("vur");
    if (!current.isEmpty()) d.selectFile(current);
    // An empty string stands for cancel.
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
}

QString TQtWindowOps::ChooseNewArchive(QWidget* parent, const QString& proposed,
                                      const std::vector<TSaveType>& types, int* chosen) {
    TNormalCursor cursor;
    QFileDialog d(parent, "New Archive");
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const TSaveType& t : types) filters << QString::fromStdString(t.Label);
    d.setNameFilters(filters);
    // A name typed without an extension gets the chosen type's; switching
    // the type changes the extension of the name being typed.
    auto suffix = [&](int i) { return QString::fromStdString(types[size_t(i)].Extensions.front()).mid(1); };
    *chosen = 0;
    // With no types, no filter is selected, no suffix is set and *chosen stays 0. The suffix
    // lambda strips the leading dot, so ".zip" becomes "zip", the form setDefaultSuffix takes.
    if (!types.empty()) {
        d.selectNameFilter(filters.first());
        d.setDefaultSuffix(suffix(0));
    }
    // The lambda captures d, filters, types and chosen by reference. It only runs during exec,
    // while all of them are alive.
    QObject::connect(&d, &QFileDialog::filterSelected, &d, [&](const QString& filter) {
        const int i = int(filters.indexOf(filter));
        if (i < 0) return;
        *chosen = i;
        d.setDefaultSuffix(suffix(i));
        // When no child line edit of that name exists, the typed name is left as it is and only
        // the default suffix changes.
        if (auto* edit = d.findChild<QLineEdit*>("fileNameEdit"))
            edit->setText(QString::fromStdString(SwapSaveTypeExtension(edit->text().toStdString(), types[size_t(i)])));
    });
    d.selectFile(proposed.isEmpty() ? QString("NewArchive.vur") : proposed);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    // The filter selected at acceptance decides the type. If it is not found among the labels, the
    // value left by the signal, or 0, stays.
    const int i = int(filters.indexOf(d.selectedNameFilter()));
    if (i >= 0) *chosen = i;
    return d.selectedFiles().first();
}

QStringList TQtWindowOps::ChooseFiles(QWidget* parent, const QString& initialFolder) {
    TNormalCursor cursor;
    QFileDialog d(parent, "Add File(s)", initialFolder);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFiles);
    d.setNameFilter("All files (*)");
    // An empty list stands for cancel.
    if (d.exec() != QDialog::Accepted) return {};
    return d.selectedFiles();
}

QString TQtWindowOps::ChooseFolder(QWidget* parent, const QString& caption, bool newFolder) {
    TNormalCursor cursor;
    QFileDialog d(parent, caption);
    d.setFileMode(QFileDialog::Directory);
    d.setOption(QFileDialog::ShowDirsOnly);
    // A read-only model is how the dialog leaves out "Create New Folder".
    d.setOption(QFileDialog::ReadOnly, !newFolder);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().first();
}

bool TQtWindowOps::OpenWithDefault(const QString& path) {
    // Returns whether the desktop accepted the request to open the file's URL.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TQtWindowOps::OpenWithEditor(const QString& path) {
    // Editors are tried in list order. The first one found on the search path that starts detached
    // wins.
    for (const char* editor : kTextEditors) {
        const QString exe = QStandardPaths::findExecutable(editor);
        if (!exe.isEmpty() && QProcess::startDetached(exe, {path})) return true;
    }
    return false;
}

QString TQtWindowOps::DesktopFolder() { return QString::fromStdString(DesktopDir()); }

// Uses the same desktop URL call as OpenWithDefault, applied to a folder.
bool TQtWindowOps::OpenFolder(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace vur
