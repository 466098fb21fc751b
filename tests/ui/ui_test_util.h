// SPDX-License-Identifier: MIT
// Helpers of the window tests: scripted dialog answers, scratch folders and fixture archives.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/worker.h"
#include "ui/window_ops.h"

namespace vur::test {

struct TBoxShown {
    QString Text;
    QString Title;
    TBoxIcon Icon;
    bool YesNo;
};

// Answers every dialog from the test's script and records every box.
class TScriptedOps : public TWindowOps {
public:
    std::vector<TBoxShown> Boxes;
    std::deque<bool> YesNoAnswers;          // popped for each Yes/No box; No when empty
    std::function<void(const TBoxShown&)> OnBox;
    QString ArchiveAnswer;                  // "Open Archive"
    std::deque<QString> NewArchiveAnswers;  // "New Archive"
    std::deque<int> NewArchiveTypes;        // the type chosen there (index; the default when empty)
    QStringList ProposedNewArchives;        // names the window proposed there
    QStringList OfferedTypes;               // the types it offered last time
    QStringList FilesAnswer;                // "Add File(s)"
    std::deque<QString> FolderAnswers;      // folder browser
    QStringList FolderCaptions;
    std::vector<bool> FolderNewButtons;
    bool DefaultOpenWorks = true;
    bool EditorWorks = true;
    QStringList OpenedWithDefault;
    QStringList OpenedWithEditor;
    QString Desktop;
    std::deque<std::optional<QString>> PasswordAnswers;  // popped for each password box; none when empty
    std::vector<std::pair<QString, bool>> PasswordsAsked;
    bool CancelOverwrite = false;            // the overwrite question is answered Cancel
    QStringList OpenedFolders;

    bool MessageBox(QWidget*, const QString& text, const QString& title, TBoxIcon icon,
                    bool yesNo) override {
        Boxes.push_back({text, title, icon, yesNo});
        if (OnBox) OnBox(Boxes.back());
        if (!yesNo || YesNoAnswers.empty()) return false;
        const bool a = YesNoAnswers.front();
        YesNoAnswers.pop_front();
        return a;
    }
    std::optional<QString> AskPassword(QWidget*, const QString& entryName, bool retry) override {
        PasswordsAsked.emplace_back(entryName, retry);
        if (PasswordAnswers.empty()) return std::nullopt;
        const auto a = PasswordAnswers.front();
        PasswordAnswers.pop_front();
        return a;
    }
    // Recorded like a Yes/No box; Cancel when the script says so.
    TOverwriteAnswer AskOverwrite(QWidget* parent, const QString& question) override {
        const bool yes = MessageBox(parent, question, "Confirm File Overwrite", TBoxIcon::Warning, true);
        if (CancelOverwrite) return TOverwriteAnswer::Cancel;
        return yes ? TOverwriteAnswer::Yes : TOverwriteAnswer::No;
    }
    QString ChooseArchive(QWidget*, const QString&) override { return ArchiveAnswer; }
    QString ChooseNewArchive(QWidget*, const QString& proposed, const std::vector<TSaveType>& types,
                             int* chosen) override {
        ProposedNewArchives << proposed;
        OfferedTypes.clear();
        for (const TSaveType& t : types) OfferedTypes << QString::fromStdString(t.Label);
        *chosen = 0;
        if (!NewArchiveTypes.empty()) {
            *chosen = NewArchiveTypes.front();
            NewArchiveTypes.pop_front();
        }
        if (NewArchiveAnswers.empty()) return {};
        const QString a = NewArchiveAnswers.front();
        NewArchiveAnswers.pop_front();
        return a;
    }
    QStringList ChooseFiles(QWidget*, const QString&) override { return FilesAnswer; }
    QString ChooseFolder(QWidget*, const QString& caption, bool newFolder) override {
        FolderCaptions << caption;
        FolderNewButtons.push_back(newFolder);
        if (FolderAnswers.empty()) return {};
        const QString a = FolderAnswers.front();
        FolderAnswers.pop_front();
        return a;
    }
    bool OpenWithDefault(const QString& path) override {
        if (DefaultOpenWorks) OpenedWithDefault << path;
        return DefaultOpenWorks;
    }
    bool OpenWithEditor(const QString& path) override {
        if (EditorWorks) OpenedWithEditor << path;
        return EditorWorks;
    }
    QString DesktopFolder() override { return Desktop; }
    bool OpenFolder(const QString& path) override {
        OpenedFolders << path;
        return true;
    }

    QStringList Titles() const {
        QStringList t;
        for (const auto& b : Boxes) t << b.Title;
        return t;
    }
};

inline void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A host that answers nothing and records warnings, for building fixtures.
class TQuietHost : public Host {
public:
    std::vector<std::string> Warnings;
    void Status(const std::string&) override {}
    void Warning(const std::string& text) override { Warnings.push_back(text); }
    bool AskOverwrite(const std::string&) override { return false; }
};

// Builds a Store-method VUR2 archive from sources (full paths of files or
// folders, each added by its own name) through the worker.
inline bool MakeArchive(const QString& archive, const QStringList& sources,
                        TOperation op = opAddFiles) {
    TOperationRequest r;
    r.Operation = op;
    r.ArchivePath = archive.toStdString();
    for (const QString& s : sources) r.Sources.push_back(s.toStdString());
    r.Settings.MethodIndex = 0;
    TQuietHost host;
    return RunOperation(r, host).Ok;
}

// Files (relative name -> content) below a folder; returns their full paths.
inline QStringList MakeFiles(const QString& folder,
                             const std::vector<std::pair<QString, QByteArray>>& files) {
    QStringList out;
    for (const auto& [name, data] : files) {
        WriteFile(folder + "/" + name, data);
        out << folder + "/" + name;
    }
    return out;
}

// Every file below a folder, relative and sorted.
inline QStringList FilesBelow(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace vur::test
