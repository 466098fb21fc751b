// SPDX-License-Identifier: MIT
// TFormMain: commands, window states, the worker's start and end.
#include "ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <exception>

#include "base/error.h"
#include "base/escape.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "core/archive.h"
#include "ui/about.h"
#include "ui/list_model.h"
#include "ui/look.h"
#include "ui/pictures.h"
#include "ui/settings.h"
#include "ui/thread_process.h"

namespace vur {

namespace {

const char kProgramName[] = "VUR";

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QAction* NewAction(QObject* owner, const char* name, const char* caption,
                   const QKeySequence& shortcut = {}) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

}  // namespace

TFormMain::TFormMain(const QStringList& args, std::unique_ptr<TWindowOps> ops, QWidget* parent)
    : QMainWindow(parent), WindowOps(ops ? std::move(ops) : std::make_unique<TQtWindowOps>()) {
    setObjectName("FormMain");
    setFont(FormFont());
    setWindowIcon(ProgramIcon());
    BuildMenus();
    BuildList();
    BuildStatusBar();
    setAcceptDrops(true);  // drops on the list reach the window
    SetState(stNothingOpen);
    SetCaption({});

    // Client area 480 by 320 below the menu bar, centred on the screen.
    resize(480, 320 + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }

    if (!args.isEmpty()) {
        const QString first = args.first();  // further parameters are ignored
        QTimer::singleShot(0, this, [this, first] { Guarded([&] { OpenArchive(first); }); });
    }
}

TFormMain::~TFormMain() {
    if (Worker) {
        // Nothing may be closed under a running worker: stop it, answering
        // any question it is blocked on, before the window goes.
        Worker->Cancel();
        while (!Worker->wait(20)) QCoreApplication::processEvents();
        delete Worker;
        Worker = nullptr;
        QApplication::restoreOverrideCursor();
    }
    if (!Closed) FormClose();
}

void TFormMain::SetForms(TFormSettings* settings, TFormAbout* about) {
    Settings = settings;
    About = about;
    if (Settings) {
        // The settings' own failures end the program like the window's.
        connect(Settings, &TFormSettings::Failed, this, [this](const QString& text) {
            ShowError(text);
            close();
        });
    }
}

void TFormMain::BuildMenus() {
    MenuItemNew = NewAction(this, "MenuItemNew", "New...", QKeySequence("Ctrl+N"));
    MenuItemNew->setIcon(MenuPicture(picNew));
    MenuItemOpen = NewAction(this, "MenuItemOpen", "Open...", QKeySequence("Ctrl+O"));
    MenuItemOpen->setIcon(MenuPicture(picOpen));
    MenuItemClose = NewAction(this, "MenuItemClose", "Close");
    MenuItemExit = NewAction(this, "MenuItemExit", "Exit");
    MenuItemAddFolder = NewAction(this, "MenuItemAddFolder", "Add Folder...", QKeySequence("Ctrl+D"));
    MenuItemAddFolder->setIcon(MenuPicture(picAddFolder));
    MenuItemAddFiles = NewAction(this, "MenuItemAddFiles", "Add File(s)...");
    MenuItemExtract = NewAction(this, "MenuItemExtract", "Extract...", QKeySequence("Ctrl+X"));
    MenuItemExtract->setIcon(MenuPicture(picExtract));
    MenuItemTest = NewAction(this, "MenuItemTest", "Test", QKeySequence("Ctrl+T"));
    MenuItemTest->setIcon(MenuPicture(picTest));
    MenuItemTest->setProperty("Tag", 0);
    MenuItemSettings = NewAction(this, "MenuItemSettings", "Settings...", QKeySequence("Ctrl+S"));
    MenuItemAbout = NewAction(this, "MenuItemAbout", "About...");

    QMenu* file = menuBar()->addMenu("File");
    file->setObjectName("MenuItemFile");
    file->addAction(MenuItemNew);
    file->addAction(MenuItemOpen);
    file->addAction(MenuItemClose);
    file->addSeparator()->setObjectName("MenuItemSep1");
    file->addAction(MenuItemExit);
    QMenu* commands = menuBar()->addMenu("Commands");
    commands->setObjectName("MenuItemCommands");
    commands->addAction(MenuItemAddFolder);
    commands->addAction(MenuItemAddFiles);
    commands->addAction(MenuItemExtract);
    commands->addAction(MenuItemTest);
    QMenu* options = menuBar()->addMenu("Options");
    options->setObjectName("MenuItemOptions");
    options->addAction(MenuItemSettings);
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("MenuItemHelp");
    help->addAction(MenuItemAbout);

    MenuItemPOpen = NewAction(this, "MenuItemPOpen", "Open");
    QFont bold = MenuItemPOpen->font();
    bold.setBold(true);
    MenuItemPOpen->setFont(bold);  // the default item
    MenuItemPExtract = NewAction(this, "MenuItemPExtract", "Extract...");
    MenuItemPExtract->setIcon(MenuPicture(picExtract));
    MenuItemPExtractToDesktop = NewAction(this, "MenuItemPExtractToDesktop", "Extract To Desktop");
    MenuItemPTest = NewAction(this, "MenuItemPTest", "Test");
    MenuItemPTest->setIcon(MenuPicture(picTest));
    MenuItemPSelectAll = NewAction(this, "MenuItemPSelectAll", "Select All", QKeySequence("Ctrl+A"));
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(MenuItemPOpen);
    PopupMenu->setDefaultAction(MenuItemPOpen);
    PopupMenu->addSeparator();
    PopupMenu->addAction(MenuItemPExtract);
    PopupMenu->addAction(MenuItemPExtractToDesktop);
    PopupMenu->addAction(MenuItemPTest);
    PopupMenu->addSeparator();
    PopupMenu->addAction(MenuItemPSelectAll);

    ActionCancel = NewAction(this, "ActionCancel", "Cancel", QKeySequence(Qt::Key_Escape));
    addAction(ActionCancel);

    connect(MenuItemNew, &QAction::triggered, this, &TFormMain::MenuItemNewClick);
    connect(MenuItemOpen, &QAction::triggered, this, &TFormMain::MenuItemOpenClick);
    connect(MenuItemClose, &QAction::triggered, this, &TFormMain::MenuItemCloseClick);
    connect(MenuItemExit, &QAction::triggered, this, &TFormMain::MenuItemExitClick);
    connect(MenuItemAddFolder, &QAction::triggered, this, &TFormMain::MenuItemAddFolderClick);
    connect(MenuItemAddFiles, &QAction::triggered, this, &TFormMain::MenuItemAddFilesClick);
    connect(MenuItemExtract, &QAction::triggered, this, &TFormMain::MenuItemExtractClick);
    connect(MenuItemTest, &QAction::triggered, this, &TFormMain::MenuItemTestClick);
    connect(MenuItemSettings, &QAction::triggered, this, &TFormMain::MenuItemSettingsClick);
    connect(MenuItemAbout, &QAction::triggered, this, &TFormMain::MenuItemAboutClick);
    connect(MenuItemPOpen, &QAction::triggered, this, &TFormMain::MenuItemPOpenClick);
    connect(MenuItemPExtract, &QAction::triggered, this, &TFormMain::MenuItemExtractClick);
    connect(MenuItemPExtractToDesktop, &QAction::triggered, this,
            &TFormMain::MenuItemPExtractToDesktopClick);
    connect(MenuItemPTest, &QAction::triggered, this, &TFormMain::MenuItemTestClick);
    connect(MenuItemPSelectAll, &QAction::triggered, this, &TFormMain::MenuItemPSelectAllClick);
    connect(ActionCancel, &QAction::triggered, this, &TFormMain::CancelClick);
}

void TFormMain::BuildList() {
    ListModel = new TListModel(this);
    ListView = new QTreeView(this);
    ListView->setObjectName("ListView");
    ListView->setModel(ListModel);
    ListView->setRootIsDecorated(false);
    ListView->setItemsExpandable(false);
    ListView->setUniformRowHeights(true);  // keeps 100,000 rows cheap
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setAllColumnsShowFocus(true);
    ListView->setIconSize(QSize(16, 16));
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionsMovable(false);
    for (int c = 0; c < TListModel::colCount; ++c)
        ListView->setColumnWidth(c, TListModel::kColumnWidths[c]);
    ListView->installEventFilter(this);
    // Select All works while the list has the focus, as in the pop-up.
    MenuItemPSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(MenuItemPSelectAll);
    setCentralWidget(ListView);

    connect(ListView, &QTreeView::doubleClicked, this, [this] { MenuItemPOpenClick(); });
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ListViewContextPopup();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(pos));
    });
}

void TFormMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    bar->setFixedHeight(23);
    StatusLabel = new QLabel(bar);
    StatusLabel->setObjectName("StatusText");
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setMinimumWidth(1);  // long names must not widen the window
    bar->addWidget(StatusLabel, 1);
    ProgressBar = new QProgressBar(bar);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 1000);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedSize(120, 14);
    ProgressBar->hide();
    bar->addPermanentWidget(ProgressBar);
    CancelButton = new QToolButton(bar);
    CancelButton->setObjectName("ButtonCancel");
    CancelButton->setText("Cancel");
    CancelButton->setAutoRaise(true);
    CancelButton->setFixedHeight(19);
    CancelButton->setToolTip("Stop the operation (Esc)");
    CancelButton->hide();
    bar->addPermanentWidget(CancelButton);
    connect(CancelButton, &QToolButton::clicked, this, &TFormMain::CancelClick);
}

void TFormMain::SetState(TState state) {
    const bool idle = state != stRunning;
    MenuItemNew->setEnabled(idle);
    MenuItemOpen->setEnabled(idle);
    MenuItemClose->setEnabled(state == stNewArchive || state == stArchiveOpen);
    MenuItemAddFolder->setEnabled(state == stNewArchive);
    MenuItemAddFiles->setEnabled(state == stNewArchive);
    MenuItemExtract->setEnabled(state == stArchiveOpen);
    MenuItemTest->setEnabled(state == stArchiveOpen && TestTag() != 0);
    ListView->setEnabled(idle);
    ActionCancel->setEnabled(!idle);
    ProgressBar->setVisible(!idle);
    CancelButton->setVisible(!idle);
}

int TFormMain::TestTag() const { return MenuItemTest->property("Tag").toInt(); }

void TFormMain::SetCaption(const std::string& archivePath) {
    setWindowTitle(archivePath.empty() ? QString(kProgramName)
                                       : Q(BaseName(archivePath)) + " - " + kProgramName);
}

void TFormMain::SetStatus(const QString& text) { StatusLabel->setText(text); }

QString TFormMain::StatusText() const { return StatusLabel->text(); }

template <class F> void TFormMain::Guarded(F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        ShowError(QString::fromUtf8(e.what()));
        close();
    }
}

void TFormMain::ShowError(const QString& text) {
    WindowOps->MessageBox(this, text, "Error", TBoxIcon::Error, false);
}

void TFormMain::ShowWarning(const QString& text) {
    WindowOps->MessageBox(this, text, "Warning", TBoxIcon::Warning, false);
}

// --- opening and closing ---------------------------------------------------

void TFormMain::MenuItemNewClick() {
    Guarded([&] {
        const QString path = WindowOps->ChooseNewArchive(this, "NewArchive.vur");
        if (!path.isEmpty()) CreateNewArchive(path);
    });
}

void TFormMain::CreateNewArchive(const QString& path) {
    MenuItemCloseClick();
    const std::string p = S(QFileInfo(path).absoluteFilePath());
    // The empty file marks the name as taken; the add operation replaces it.
    if (!FileStream::Open(p, OpenMode::Create)) throw VurError("Cannot create " + p);
    PendingFileName = p;
    SaveFileName = p;
    SetState(stNewArchive);
    SetCaption(p);
}

void TFormMain::MenuItemOpenClick() {
    Guarded([&] {
        const QString path = WindowOps->ChooseArchive(this, Q(OpenFileName));
        if (!path.isEmpty()) OpenArchive(path);
    });
}

void TFormMain::OpenArchive(const QString& path) {
    Guarded([&] {
        const QFileInfo info(path);
        const std::string full = S(info.absoluteFilePath());
        if (info.isDir()) {
            std::string folder = full;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            const QString chosen = WindowOps->ChooseNewArchive(this, Q(folder + ".vur"));
            if (chosen.isEmpty()) return;  // the open archive stays as it was
            CreateNewArchive(chosen);
            AddInitialFolder = Q(folder);
            CurrentOperation = opAddFolder;
            StartOperation();
            return;
        }
        MenuItemCloseClick();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetStatus("Opening " + Q(full));
        StatusLabel->repaint();
        TArchiveListing listing = ListArchive(full);
        ListModel->SetRows(std::move(listing.Rows));
        MenuItemTest->setProperty("Tag", CanTest(listing.Type) ? 1 : 0);
        SetState(stArchiveOpen);
        SetCaption(full);
        OpenFileName = full;
        SetStatus({});
        QApplication::restoreOverrideCursor();
    });
}

void TFormMain::MenuItemCloseClick() {
    if (!PendingFileName.empty()) QFile::remove(Q(PendingFileName));
    PendingFileName.clear();
    ListModel->Clear();
    MenuItemTest->setProperty("Tag", 0);
    SetState(stNothingOpen);
    SetCaption({});
    OpenFileName.clear();
}

void TFormMain::MenuItemExitClick() { close(); }

void TFormMain::FormClose() {
    MenuItemCloseClick();
    if (!TempDirName.empty()) RemoveTree(TempDirName);
    TempDirName.clear();
    Closed = true;
}

void TFormMain::closeEvent(QCloseEvent* event) {
    if (Worker) {
        // Cancel and finish closing when the worker has stopped.
        CloseRequested = true;
        Worker->Cancel();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!Worker && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile())
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event) {
    if (Worker) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    FilesDropped(paths);
}

void TFormMain::FilesDropped(const QStringList& paths) {
    if (Worker || paths.isEmpty()) return;  // a drop during an operation is refused
    const QString first = paths.first();
    QTimer::singleShot(0, this, [this, first] { OpenArchive(first); });
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            MenuItemPOpenClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- commands that start an operation --------------------------------------

void TFormMain::MenuItemAddFilesClick() {
    const QStringList files = WindowOps->ChooseFiles(this, AddInitialFolder);
    if (files.isEmpty()) return;
    AddFileList.clear();
    for (const QString& f : files) AddFileList << QFileInfo(f).absoluteFilePath();
    CurrentOperation = opAddFiles;
    StartOperation();
}

void TFormMain::MenuItemAddFolderClick() {
    const QString folder = WindowOps->ChooseFolder(this, "Select the source folder:", false);
    if (folder.isEmpty()) return;
    AddInitialFolder = QFileInfo(folder).absoluteFilePath();
    CurrentOperation = opAddFolder;
    StartOperation();
}

void TFormMain::MenuItemExtractClick() {
    const QString folder = WindowOps->ChooseFolder(this, "Select the destination folder:", true);
    if (folder.isEmpty()) return;
    Destination = S(QFileInfo(folder).absoluteFilePath());
    CurrentOperation = opExtract;
    StartOperation();
}

void TFormMain::MenuItemTestClick() {
    CurrentOperation = opTest;
    StartOperation();
}

void TFormMain::MenuItemPExtractToDesktopClick() {
    Destination = S(WindowOps->DesktopFolder());
    CurrentOperation = opExtract;
    StartOperation();
}

void TFormMain::MenuItemPOpenClick() {
    if (Worker || !ListView->selectionModel()->hasSelection()) return;
    if (TempDirName.empty()) {
        try {
            TempDirName = MakePrivateTempDir();
        } catch (const std::exception& e) {
            // Without its own folder the entry would land in whatever folder
            // is current; say so and leave the archive as it is.
            ShowWarning(QString::fromUtf8(e.what()));
            return;
        }
    }
    Destination = TempDirName;
    CurrentOperation = opOpenEntry;
    StartOperation();
}

void TFormMain::MenuItemPSelectAllClick() { ListView->selectAll(); }

void TFormMain::ListViewContextPopup() {
    const bool any = ListView->selectionModel()->hasSelection();
    MenuItemPOpen->setEnabled(any);
    MenuItemPExtract->setEnabled(any);
    MenuItemPExtractToDesktop->setEnabled(any);
    MenuItemPTest->setEnabled(any && TestTag() != 0);
}

void TFormMain::MenuItemSettingsClick() {
    if (!Settings) return;
    Settings->exec();
    if (Worker) Worker->SetSettings(Settings->CompressionSettings());
}

void TFormMain::MenuItemAboutClick() {
    if (About) About->exec();
}

std::vector<bool> TFormMain::SelectedFlags() const {
    std::vector<bool> flags(ListModel->Rows().size(), false);
    for (const QItemSelectionRange& r : ListView->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && size_t(row) < flags.size()) flags[size_t(row)] = true;
    return flags;
}

size_t TFormMain::ItemsToProcess() const {
    return vur::ItemsToProcess(SelectedFlags(), ListModel->Rows().size());
}

// --- the worker ------------------------------------------------------------

void TFormMain::StartOperation() {
    if (Worker) return;  // one worker at a time
    TOperationRequest request;
    request.Operation = CurrentOperation;
    if (Settings) request.Settings = Settings->CompressionSettings();
    switch (CurrentOperation) {
    case opAddFiles:
        request.ArchivePath = SaveFileName;
        for (const QString& f : AddFileList) request.Sources.push_back(S(f));
        StateBefore = stNewArchive;
        break;
    case opAddFolder:
        request.ArchivePath = SaveFileName;
        request.Sources.push_back(S(AddInitialFolder));
        StateBefore = stNewArchive;
        break;
    case opExtract:
    case opOpenEntry:
    case opTest: {
        request.ArchivePath = OpenFileName;
        request.Selected = SelectedFlags();
        if (CurrentOperation != opTest) request.Destination = Destination;
        size_t count = 0;
        for (const bool s : request.Selected) count += s ? 1 : 0;
        // A single selected row is extracted without its folders.
        request.Flat = CurrentOperation == opExtract && count == 1;
        StateBefore = stArchiveOpen;
        break;
    }
    default: return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetState(stRunning);
    ProgressBar->setValue(0);
    Worker = new TThreadProcess(std::move(request));
    connect(Worker, &TThreadProcess::StatusPending, this, &TFormMain::ShowStatusFromWorker,
            Qt::QueuedConnection);
    connect(Worker, &TThreadProcess::ProgressPending, this, &TFormMain::ShowProgressFromWorker,
            Qt::QueuedConnection);
    connect(Worker, &TThreadProcess::WarningRequested, this, &TFormMain::AnswerWarning,
            Qt::BlockingQueuedConnection);
    connect(Worker, &TThreadProcess::OverwriteRequested, this, &TFormMain::AnswerOverwrite,
            Qt::BlockingQueuedConnection);
    connect(Worker, &TThreadProcess::PasswordRequested, this, &TFormMain::AnswerPassword,
            Qt::BlockingQueuedConnection);
    connect(Worker, &QThread::finished, this, &TFormMain::OperationFinished, Qt::QueuedConnection);
    Worker->start();
}

void TFormMain::ShowStatusFromWorker() {
    if (Worker) SetStatus(Worker->TakeStatus());
}

void TFormMain::ShowProgressFromWorker() {
    if (!Worker) return;
    qint64 done = 0, total = 0;
    Worker->TakeProgress(done, total);
    ProgressBar->setValue(total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0);
}

void TFormMain::AnswerWarning(const QString& text) {
    if (Worker && Worker->Cancelling()) return;
    ShowWarning(text);
}

void TFormMain::AnswerOverwrite(const QString& question, bool* yes) {
    *yes = false;
    if (Worker && Worker->Cancelling()) return;
    *yes = WindowOps->MessageBox(this, question, "Confirm File Overwrite", TBoxIcon::Warning, true);
}

// Asked once per operation on the archive: the reader keeps the password
// that worked, and asks again only after a wrong one.
void TFormMain::AnswerPassword(const QString& entryName, bool retry, std::optional<QString>* answer) {
    answer->reset();
    if (Worker && Worker->Cancelling()) return;
    *answer = WindowOps->AskPassword(this, QString::fromStdString(ShowText(entryName.toStdString())), retry);
}

void TFormMain::CancelClick() {
    if (Worker) Worker->Cancel();
}

void TFormMain::OperationFinished() {
    if (!Worker) return;
    Worker->wait();  // finished() comes just before the thread's very end
    ShowStatusFromWorker();  // the worker's last word (empty after success)
    const TOperationResult result = Worker->Result();
    delete Worker;
    Worker = nullptr;
    QApplication::restoreOverrideCursor();

    if (!result.Ok && !result.Cancelled) CurrentOperation = opQuit;
    if (CloseRequested) {
        CurrentOperation = opIdle;
        emit OperationEnded();
        close();
        return;
    }

    SetState(StateBefore);  // New, Open and Close on, the list back
    ListView->setFocus();
    if (result.Cancelled) {
        // Everything the operation had half written is gone; so is its status.
        SetStatus({});
    } else {
        switch (CurrentOperation) {
        case opAddFiles:
        case opAddFolder:
            PendingFileName.clear();  // the worker has put the archive in its place
            OpenArchive(Q(SaveFileName));
            break;
        case opTest:
            WindowOps->MessageBox(this, "No errors found during test operation",
                                  "Test Finished", TBoxIcon::Information, false);
            break;
        case opOpenEntry: {
            // The first selected row is the one opened; the others only come
            // along. The worker names the file it wrote for that row, inside
            // the temporary folder; nothing is opened when the entry was left
            // out (the worker warned).
            if (!result.OpenTarget.empty()) ShellOpen(Q(result.OpenTarget));
            break;
        }
        case opQuit:
            ShowError(Q(result.Error));
            CurrentOperation = opIdle;
            emit OperationEnded();
            close();
            return;
        default: break;
        }
    }
    CurrentOperation = opIdle;
    emit OperationEnded();
}

void TFormMain::ShellOpen(const QString& path) {
    if (WindowOps->OpenWithDefault(path)) return;
    if (WindowOps->OpenWithEditor(path)) return;
    ShowWarning(QString("Cannot find ") + kTextEditorName);
}

}  // namespace vur
