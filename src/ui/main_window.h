// SPDX-License-Identifier: MIT
// TFormMain: the main window: menus, the entry list, the status bar and the commands.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/worker.h"
#include "ui/window_ops.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class QToolButton;
class QTreeView;
class QUrl;

namespace vur {

class TFormAbout;
class TFormSettings;
class TListModel;
class TThreadProcess;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // args: the command-line parameters after the program name; the first
    // is opened once the event loop runs (after the settings and about
    // boxes exist, whose values an add operation needs). ops: the dialogs
    // and desktop services (the real ones when null).
    explicit TFormMain(const QStringList& args = {}, std::unique_ptr<TWindowOps> ops = nullptr,
                       QWidget* parent = nullptr);
    ~TFormMain() override;

    // The settings and about boxes, created after the window; not owned.
    void SetForms(TFormSettings* settings, TFormAbout* about);

    // Opens a file as an archive and lists it, or starts a new archive from
    // a folder. Failures are shown as "Error" and close the window.
    void OpenArchive(const QString& path);
    // Paths dropped on the window: the first is opened (after the drop has
    // returned to its source); none while an operation runs.
    void FilesDropped(const QStringList& paths);
    // Rows the worker walks: all without a selection, else up to the last selected.
    size_t ItemsToProcess() const;
    // The entries a command works on, one flag per entry in archive order:
    // the selected rows; without a selection, every entry, or the shown
    // ones while the filter hides some. Empty means every entry.
    std::vector<bool> SelectedFlags() const;
    // The data of a drag of the entries out of the list: their files,
    // extracted into the private folder only when a drop target asks.
    QMimeData* DragData(const std::vector<size_t>& entries);

    TOperation Operation() const { return CurrentOperation; }
    // Whether the open archive can be changed (added to, entries deleted).
    bool Changeable() const { return ArchiveChangeable; }
    bool Busy() const { return Worker != nullptr; }
    bool IsClosed() const { return Closed; }
    const std::string& PendingFile() const { return PendingFileName; }
    const std::string& TempDir() const { return TempDirName; }
    QString StatusText() const;
    // The idle summary of the archive or of the selection.
    QString SummaryText() const;
    // The progress shown during an operation: percentage and "n of m".
    QString ProgressText() const;
    // After Extract: the folder the "Open Folder" button shows, or empty.
    const QString& ExtractedFolder() const { return LastExtractFolder; }
    TListModel* Model() const { return ListModel; }
    QTreeView* List() const { return ListView; }
    TWindowOps& Ops() { return *WindowOps; }

    // The menu commands (object names as the components are named).
    QAction* MenuItemNew = nullptr;
    QAction* MenuItemOpen = nullptr;
    QAction* MenuItemClose = nullptr;
    QAction* MenuItemExit = nullptr;
    QAction* MenuItemAddFolder = nullptr;
    QAction* MenuItemAddFiles = nullptr;
    QAction* MenuItemExtract = nullptr;
    QAction* MenuItemTest = nullptr;
    QAction* MenuItemDelete = nullptr;  // Del; also in the pop-up
    QAction* MenuItemSettings = nullptr;
    QAction* MenuItemAbout = nullptr;
    QAction* MenuItemPOpen = nullptr;
    QAction* MenuItemPExtract = nullptr;
    QAction* MenuItemPExtractToDesktop = nullptr;
    QAction* MenuItemPTest = nullptr;
    QAction* MenuItemPSelectAll = nullptr;
    QAction* ActionCancel = nullptr;  // Esc, and the button beside the progress bar
    QAction* ActionFilter = nullptr;  // Ctrl+F: to the filter field
    QAction* ActionOpenFolder = nullptr;  // shows the folder of the last extract
    QMenu* PopupMenu = nullptr;
    QToolBar* ToolBar = nullptr;
    QLineEdit* FilterEdit = nullptr;

signals:
    // After OperationFinished has done its work.
    void OperationEnded();

public slots:
    void MenuItemNewClick();
    void MenuItemOpenClick();
    void MenuItemCloseClick();
    void MenuItemExitClick();
    void MenuItemAddFilesClick();
    void MenuItemAddFolderClick();
    void MenuItemExtractClick();
    void MenuItemTestClick();
    void MenuItemDeleteClick();
    void MenuItemSettingsClick();
    void MenuItemAboutClick();
    void MenuItemPOpenClick();
    void MenuItemPExtractToDesktopClick();
    void MenuItemPSelectAllClick();
    // Sets the pop-up's enabled items from the selection.
    void ListViewContextPopup();
    void CancelClick();
    // A click on a column header: sorts by it, a second click reverses.
    void HeaderClick(int column);
    void FilterChanged(const QString& text);
    void OpenFolderClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum TState { stNothingOpen, stNewArchive, stArchiveOpen, stRunning };

    void BuildMenus();
    void BuildList();
    void BuildStatusBar();
    void BuildToolBar();
    void RestoreLayout();
    void SaveLayout();
    void ShowSummary();
    // Archive order, no filter (a newly listed or closed archive).
    void ResetView();
    QList<QUrl> ExtractForDrag(const std::string& archive, const std::vector<size_t>& entries);
    void SetState(TState state);
    // Delete: on while rows are selected in an archive that can be changed.
    void UpdateDeleteEnabled();
    // Asks for a new archive's name and type ("New Archive"), proposing
    // proposed; empty when the user declined.
    QString AskNewArchiveName(const QString& proposed);
    // Adds paths (files and folders) to the open archive.
    void AddToOpenArchive(const QStringList& paths);
    // Lists the open archive again after a change and says what happened
    // (status; empty: what an add did).
    void ListChangedArchive(const QString& status);
    void SetCaption(const std::string& archivePath);
    void SetStatus(const QString& text);
    // Runs a window-thread step; an exception is shown as "Error" and closes the window.
    template <class F> void Guarded(F&& step);
    void ShowError(const QString& text);
    void ShowWarning(const QString& text);
    void CreateNewArchive(const QString& path);
    void StartOperation();
    void OperationFinished();
    void ShellOpen(const QString& path);
    void FormClose();
    int TestTag() const;
    void ShowStatusFromWorker();
    void ShowProgressFromWorker();
    void AnswerWarning(const QString& text);
    void AnswerOverwrite(const QString& question, bool* yes);
    void AnswerPassword(const QString& entryName, bool retry, std::optional<QString>* answer);

    std::unique_ptr<TWindowOps> WindowOps;
    TFormSettings* Settings = nullptr;
    TFormAbout* About = nullptr;

    // The window's data.
    std::string TempDirName;        // private folder for opened entries, made on first use
    TOperation CurrentOperation = opIdle;
    std::string PendingFileName;    // a new archive not yet filled; deleted by Close
    int PendingTicket = -1;         // its record for the signal handlers (base/pending_files.h)
    std::string OpenFileName;       // the open archive ("Open Archive" dialog's file name)
    std::string SaveFileName;       // the archive being created ("New Archive" dialog's)
    QStringList AddFileList;        // "Add File(s)": chosen files
    QString AddInitialFolder;       // "Add File(s)": initial folder; the folder to add
    std::string Destination;        // the extract operation's folder
    TState StateBefore = stNothingOpen;  // restored when an operation is cancelled
    TState CurrentState = stNothingOpen;
    bool ArchiveChangeable = false; // the open archive's name and content are of a format VUR writes
    bool Changing = false;          // the running operation changes the open archive
    size_t RowsBefore = 0;          // entries of the open archive before the change
    int Replaced = 0;               // entries the user agreed to replace during the change
    size_t DeleteCount = 0;         // entries the running delete removes
    TThreadProcess* Worker = nullptr;
    qint64 EntriesToDo = 0;         // the running operation's entries (0: unknown)
    QString LastExtractFolder;
    int DragCount = 0;              // folders made for drags so far
    bool CloseRequested = false;
    bool Closed = false;

    QTreeView* ListView = nullptr;
    TListModel* ListModel = nullptr;
    QLabel* StatusLabel = nullptr;
    QLabel* SummaryLabel = nullptr;
    QLabel* CountLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QToolButton* CancelButton = nullptr;
    QToolButton* OpenFolderButton = nullptr;
};

}  // namespace vur
