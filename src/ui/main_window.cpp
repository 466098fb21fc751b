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
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <utility>

#include "base/error.h"
#include "base/escape.h"
#include "base/fsutil.h"
#include "base/pending_files.h"
#include "base/stream.h"
#include "core/archive.h"
#include "formats/archive_writer.h"
#include "ui/about.h"
#include "ui/list_model.h"
#include "ui/look.h"
#include "ui/pictures.h"
#include "ui/save_types.h"
#include "ui/settings.h"
#include "ui/shown_text.h"
#include "ui/thread_process.h"

namespace vur {

namespace {

// Suffix of every window title and the whole title while nothing is open.
const char kProgramName[] = "VUR";

// Conversions between std::string and QString, both through UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Why an open archive takes no changes.
QString ReadOnlyTip() {
    // Joins the extensions as "a, b or c"; with one extension it is just "a", with two "a or b".
    const std::vector<std::string> all = WritableExtensions();
    QString list;
    for (size_t i = 0; i < all.size(); ++i)
        list += QString(i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + Q(all[i]);
    return "VUR can only read this archive.\nIt adds to and deletes from archives named\n" + list +
           "\nwhose content is what their name says.";
}

// The object name lets the action be found by name; the owner deletes the action with itself. An
// empty key sequence leaves the action without a shortcut.
QAction* NewAction(QObject* owner, const char* name, const char* caption,
                   const QKeySequence& shortcut = {}) {
    auto* a = new QAction(caption, owner);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(shortcut);
    return a;
}

// The first icon of the desktop's theme among names, else the own picture.
QIcon ThemeIcon(std::initializer_list<const char*> names, TPicture own) {
    for (const char* n : names) {
        const QIcon icon = QIcon::fromTheme(n);
        if (!icon.isNull()) return icon;
    }
    return MenuPicture(own);
}

// Where the window keeps its size and column widths between runs.
QSettings LayoutSettings() { return QSettings("vur", "window"); }

// The dragged entries' files, extracted when a drop target first asks for
// them; a drag that is cancelled never asks, so nothing is extracted.
class TDragMimeData : public QMimeData {
public:
    // Only text/uri-list is offered, so a target that wants the files must ask for it, and only
    // that request runs the extraction.
    explicit TDragMimeData(std::function<QList<QUrl>()> extract) : Extract(std::move(extract)) {}
    QStringList formats() const override { return {"text/uri-list"}; }
    bool hasFormat(const QString& type) const override { return type == "text/uri-list"; }

protected:
    // Extracted is set before the extraction runs, so later requests from the same drop reuse the
    // URLs, and an extraction that produced nothing is not run again.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type != "text/uri-list") return {};
        if (!Extracted) {
            Extracted = true;
            if (Extract) Urls = Extract();
        }
        QVariantList list;
        for (const QUrl& u : Urls) list << u;
        return list;
    }

private:
    std::function<QList<QUrl>()> Extract;
    mutable bool Extracted = false;
    mutable QList<QUrl> Urls;
};

// The host of a drag's extraction: runs on the window's thread, replaces
// files in its own new folder without asking, keeps the warnings.
class TDragHost : public Host {
public:
    // Status lines are dropped, since nothing shows progress during a drag; every overwrite is
    // allowed because each drag writes into a folder of its own.
    QStringList Warnings;
    void Status(const std::string&) override {}
    void Warning(const std::string& text) override { Warnings << ShownText(text); }
    bool AskOverwrite(const std::string&) override { return true; }
};

// Grouped by the locale's separator: 1234567 with "," gives "1,234,567".
QString SizeText(int64_t bytes) { return Q(FormatGrouped(bytes, QLocale().groupSeparator().toStdString())); }

// "1 entry", "3 entries": a count with its noun.
QString Counted(qint64 n, const char* one, const char* many) { return QString("%1 %2").arg(n).arg(n == 1 ? one : many); }

// "Deleting 3 entries from a.zip", "Deleted 1 entry from a.zip".
QString DeleteStatus(const char* verb, size_t n, const std::string& archivePath) {
    // Used twice per delete: "Deleting" while the worker runs and "Deleted" once the archive has
    // been listed again.
    return QString("%1 %2 from %3").arg(verb, Counted(qint64(n), "entry", "entries"), ShownText(BaseName(archivePath), 100));
}

}  // namespace

// Without ops of its own the window uses TQtWindowOps for dialogs, message boxes and opening
// files. The build order matters: the tool bar and the list reuse actions made in BuildMenus, and
// SetState touches the progress bar and labels of the status bar, so it comes after every Build
// call.
TFormMain::TFormMain(const QStringList& args, std::unique_ptr<TWindowOps> ops, QWidget* parent)
    : QMainWindow(parent), WindowOps(ops ? std::move(ops) : std::make_unique<TQtWindowOps>()) {
    setObjectName("FormMain");
    setFont(FormFont());
    setWindowIcon(ProgramIcon());
    BuildMenus();
    BuildToolBar();
    BuildList();
    BuildStatusBar();
    setAcceptDrops(true);  // drops on the list reach the window
    SetState(stNothingOpen);
    SetCaption({});

    // Client area 480 by 320 below the menu bar, centred on the screen; the
    // size and the column widths of the last run when there was one.
    resize(480, 320 + menuBar()->sizeHint().height());
    RestoreLayout();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        resize(width() > r.width() ? r.width() : width(), height() > r.height() ? r.height() : height());
        move(r.center() - QPoint(width() / 2, height() / 2));
    }

    if (!args.isEmpty()) {
        const QString first = args.first();  // further parameters are ignored
        // Opening waits for the event loop, after the constructor has returned, so an error that
        // closes the window acts on a finished one.
        QTimer::singleShot(0, this, [this, first] { Guarded([&] { OpenArchive(first); }); });
    }
}

// The worker asks its questions through blocking queued connections, so waiting without processing
// events would leave both threads stuck; the 20 ms waits let those questions be answered while
// Cancel takes effect.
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
    // When the window goes without a close event, the layout is still saved and the pending and
    // temporary files removed.
    if (!Closed) FormClose();
}

// Either form may be null; the Settings and About commands then do nothing.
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

// Test starts with tag 0, so it stays disabled until an archive that can be tested is open.
void TFormMain::BuildMenus() {
    // Captions carry their mnemonics (Alt+F opens File); the icons come from
    // the desktop's theme, the program's own pictures where it has none.
    MenuItemNew = NewAction(this, "MenuItemNew", "&New...", QKeySequence("Ctrl+N"));
    MenuItemNew->setIcon(ThemeIcon({"document-new", "document-new-symbolic"}, picNew));
    MenuItemOpen = NewAction(this, "MenuItemOpen", "&Open...", QKeySequence("Ctrl+O"));
    MenuItemOpen->setIcon(ThemeIcon({"document-open", "document-open-symbolic"}, picOpen));
    MenuItemClose = NewAction(this, "MenuItemClose", "&Close", QKeySequence("Ctrl+W"));
    MenuItemExit = NewAction(this, "MenuItemExit", "E&xit", QKeySequence("Ctrl+Q"));
    MenuItemAddFolder = NewAction(this, "MenuItemAddFolder", "Add &Folder...", QKeySequence("Ctrl+D"));
    MenuItemAddFolder->setIcon(ThemeIcon(
        {"archive-insert-directory", "folder-new", "folder-new-symbolic"}, picAddFolder));
    MenuItemAddFiles = NewAction(this, "MenuItemAddFiles", "Add F&ile(s)...");
    MenuItemAddFiles->setIcon(ThemeIcon({"archive-insert", "list-add", "list-add-symbolic"}, picNew));
    MenuItemAddFiles->setIconVisibleInMenu(false);  // the menu item has no picture
    MenuItemExtract = NewAction(this, "MenuItemExtract", "&Extract...", QKeySequence("Ctrl+X"));
    MenuItemExtract->setIcon(ThemeIcon(
        {"archive-extract", "document-save", "document-save-symbolic"}, picExtract));
    MenuItemTest = NewAction(this, "MenuItemTest", "&Test", QKeySequence("Ctrl+T"));
    MenuItemTest->setIcon(ThemeIcon(
        {"tools-check-spelling", "dialog-ok", "object-select-symbolic"}, picTest));
    // Tag 1 marks the open archive as testable; TestTag reads it back.
    MenuItemTest->setProperty("Tag", 0);
    MenuItemDelete = NewAction(this, "MenuItemDelete", "&Delete", QKeySequence(Qt::Key_Delete));
    MenuItemDelete->setIcon(ThemeIcon({"edit-delete", "edit-delete-symbolic"}, picDelete));
    MenuItemSettings = NewAction(this, "MenuItemSettings", "&Settings...", QKeySequence("Ctrl+S"));
    MenuItemAbout = NewAction(this, "MenuItemAbout", "&About...");

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("MenuItemFile");
    file->addAction(MenuItemNew);
    file->addAction(MenuItemOpen);
    file->addAction(MenuItemClose);
    file->addSeparator()->setObjectName("MenuItemSep1");
    file->addAction(MenuItemExit);
    QMenu* commands = menuBar()->addMenu("&Commands");
    commands->setObjectName("MenuItemCommands");
    commands->addAction(MenuItemAddFolder);
    commands->addAction(MenuItemAddFiles);
    commands->addAction(MenuItemExtract);
    commands->addAction(MenuItemTest);
    commands->addSeparator();
    commands->addAction(MenuItemDelete);
    QMenu* options = menuBar()->addMenu("&Options");
    options->setObjectName("MenuItemOptions");
    options->addAction(MenuItemSettings);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("MenuItemHelp");
    help->addAction(MenuItemAbout);

    // The pop-up's Open runs on a double click or Enter as well; Extract and Test share their
    // slots with the Commands menu.
    MenuItemPOpen = NewAction(this, "MenuItemPOpen", "&Open");
    QFont bold = MenuItemPOpen->font();
    bold.setBold(true);
    MenuItemPOpen->setFont(bold);  // the default item
    MenuItemPExtract = NewAction(this, "MenuItemPExtract", "&Extract...");
    MenuItemPExtract->setIcon(MenuItemExtract->icon());
    MenuItemPExtractToDesktop = NewAction(this, "MenuItemPExtractToDesktop", "Extract To &Desktop");
    MenuItemPTest = NewAction(this, "MenuItemPTest", "&Test");
    MenuItemPTest->setIcon(MenuItemTest->icon());
    MenuItemPSelectAll = NewAction(this, "MenuItemPSelectAll", "Select &All", QKeySequence("Ctrl+A"));
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(MenuItemPOpen);
    PopupMenu->setDefaultAction(MenuItemPOpen);
    PopupMenu->addSeparator();
    PopupMenu->addAction(MenuItemPExtract);
    PopupMenu->addAction(MenuItemPExtractToDesktop);
    PopupMenu->addAction(MenuItemPTest);
    PopupMenu->addSeparator();
    // The same Delete action as the menu, so its enabled state and tooltip follow
    // UpdateDeleteEnabled and SetState in both places.
    PopupMenu->addAction(MenuItemDelete);
    PopupMenu->addSeparator();
    PopupMenu->addAction(MenuItemPSelectAll);

    // Added to the window so that Esc and Ctrl+F work wherever the focus is; SetState enables
    // Cancel only while an operation runs.
    ActionCancel = NewAction(this, "ActionCancel", "Cancel", QKeySequence(Qt::Key_Escape));
    addAction(ActionCancel);
    ActionFilter = NewAction(this, "ActionFilter", "Filter", QKeySequence("Ctrl+F"));
    addAction(ActionFilter);
    ActionOpenFolder = NewAction(this, "ActionOpenFolder", "Open Folder");
    // The button shown after an extraction; the plain folder icon stands in when the theme has no
    // open-folder one.
    ActionOpenFolder->setIcon(QIcon::fromTheme("folder-open", QIcon::fromTheme("folder")));

    connect(MenuItemNew, &QAction::triggered, this, &TFormMain::MenuItemNewClick);
    connect(MenuItemOpen, &QAction::triggered, this, &TFormMain::MenuItemOpenClick);
    connect(MenuItemClose, &QAction::triggered, this, &TFormMain::MenuItemCloseClick);
    connect(MenuItemExit, &QAction::triggered, this, &TFormMain::MenuItemExitClick);
    connect(MenuItemAddFolder, &QAction::triggered, this, &TFormMain::MenuItemAddFolderClick);
    connect(MenuItemAddFiles, &QAction::triggered, this, &TFormMain::MenuItemAddFilesClick);
    connect(MenuItemExtract, &QAction::triggered, this, &TFormMain::MenuItemExtractClick);
    connect(MenuItemTest, &QAction::triggered, this, &TFormMain::MenuItemTestClick);
    connect(MenuItemDelete, &QAction::triggered, this, &TFormMain::MenuItemDeleteClick);
    connect(MenuItemSettings, &QAction::triggered, this, &TFormMain::MenuItemSettingsClick);
    connect(MenuItemAbout, &QAction::triggered, this, &TFormMain::MenuItemAboutClick);
    connect(MenuItemPOpen, &QAction::triggered, this, &TFormMain::MenuItemPOpenClick);
    connect(MenuItemPExtract, &QAction::triggered, this, &TFormMain::MenuItemExtractClick);
    connect(MenuItemPExtractToDesktop, &QAction::triggered, this,
            &TFormMain::MenuItemPExtractToDesktopClick);
    connect(MenuItemPTest, &QAction::triggered, this, &TFormMain::MenuItemTestClick);
    connect(MenuItemPSelectAll, &QAction::triggered, this, &TFormMain::MenuItemPSelectAllClick);
    connect(ActionCancel, &QAction::triggered, this, &TFormMain::CancelClick);
    connect(ActionOpenFolder, &QAction::triggered, this, &TFormMain::OpenFolderClick);
}

void TFormMain::BuildToolBar() {
    ToolBar = addToolBar("Tools");
    ToolBar->setObjectName("ToolBar");
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    // The buttons are the menu's own actions, so enabling and disabling one command covers both.
    ToolBar->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    ToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar->addAction(MenuItemNew);
    ToolBar->addAction(MenuItemOpen);
    ToolBar->addSeparator();
    ToolBar->addAction(MenuItemAddFolder);
    ToolBar->addAction(MenuItemAddFiles);
    ToolBar->addSeparator();
    ToolBar->addAction(MenuItemExtract);
    ToolBar->addAction(MenuItemTest);
    // The expanding spacer pushes the filter box to the right end of the tool bar.
    auto* spacer = new QWidget(ToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar->addWidget(spacer);
    FilterEdit = new QLineEdit(ToolBar);
    FilterEdit->setObjectName("FilterEdit");
    FilterEdit->setPlaceholderText("Filter (Ctrl+F)");
    FilterEdit->setClearButtonEnabled(true);
    FilterEdit->setMaximumWidth(220);
    FilterEdit->setToolTip("Shows only the entries whose name or path contains this text");
    // eventFilter gives Esc, Down and Enter their meaning in the filter box.
    FilterEdit->installEventFilter(this);
    ToolBar->addWidget(FilterEdit);
    // Each keystroke refilters the list and updates the summary.
    connect(FilterEdit, &QLineEdit::textChanged, this, &TFormMain::FilterChanged);
    connect(ActionFilter, &QAction::triggered, this, [this] {
        FilterEdit->setFocus(Qt::ShortcutFocusReason);
        FilterEdit->selectAll();
    });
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
    ListView->header()->setSectionsClickable(true);  // a click sorts; see HeaderClick
    ListView->header()->setSortIndicatorShown(false);  // archive order until then
    // Rows dragged out are offered as files (extracted when dropped).
    ListView->setDragEnabled(true);
    ListView->setDragDropMode(QAbstractItemView::DragOnly);
    ListView->setDefaultDropAction(Qt::CopyAction);
    // The model asks the window for drag data through this function and so needs no knowledge of
    // the window.
    ListModel->DragData = [this](const std::vector<size_t>& entries) { return DragData(entries); };
    for (int c = 0; c < TListModel::colCount; ++c)
        ListView->setColumnWidth(c, TListModel::kColumnWidths[c]);
    // Lets Enter on the list open the selected entry, through eventFilter.
    ListView->installEventFilter(this);
    // Select All works while the list has the focus, as in the pop-up.
    MenuItemPSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(MenuItemPSelectAll);
    // So does Del: it deletes rows only from the list, never while typing.
    MenuItemDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ListView->addAction(MenuItemDelete);
    setCentralWidget(ListView);

    // A double click opens the selected entries, as the pop-up's default item does.
    connect(ListView, &QTreeView::doubleClicked, this, [this] { MenuItemPOpenClick(); });
    connect(ListView->header(), &QHeaderView::sectionClicked, this, &TFormMain::HeaderClick);
    // A selection change updates both the summary and whether Delete is possible.
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormMain::ShowSummary);
    connect(ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFormMain::UpdateDeleteEnabled);
    // A new listing or a rebuilt view changes the counts the summary shows.
    connect(ListModel, &QAbstractItemModel::modelReset, this, &TFormMain::ShowSummary);
    connect(ListModel, &QAbstractItemModel::layoutChanged, this, &TFormMain::ShowSummary);
    // The items are enabled from the selection just before the menu appears.
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ListViewContextPopup();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(pos));
    });
}

void TFormMain::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    // Fixed height, so the bar does not jump as the progress widgets appear and hide.
    bar->setFixedHeight(23);
    StatusLabel = new QLabel(bar);
    StatusLabel->setObjectName("StatusText");
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->setMinimumWidth(1);  // long names must not widen the window
    bar->addWidget(StatusLabel, 1);
    OpenFolderButton = new QToolButton(bar);
    OpenFolderButton->setObjectName("ButtonOpenFolder");
    OpenFolderButton->setDefaultAction(ActionOpenFolder);
    OpenFolderButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    OpenFolderButton->setAutoRaise(true);
    OpenFolderButton->setFixedHeight(19);
    OpenFolderButton->setToolTip("Show the folder in the file manager");
    // Shown only after an extraction; SetStatus hides it again with any new text.
    OpenFolderButton->hide();
    bar->addWidget(OpenFolderButton);
    SummaryLabel = new QLabel(bar);
    SummaryLabel->setObjectName("SummaryText");
    SummaryLabel->setTextFormat(Qt::PlainText);
    SummaryLabel->setMinimumWidth(1);
    bar->addPermanentWidget(SummaryLabel);
    CountLabel = new QLabel(bar);
    CountLabel->setObjectName("ProgressCount");
    CountLabel->setTextFormat(Qt::PlainText);
    CountLabel->hide();
    bar->addPermanentWidget(CountLabel);
    ProgressBar = new QProgressBar(bar);
    ProgressBar->setObjectName("ProgressBar");
    // Tenths of a percent: a value of 537 shows as 54% and ProgressText gives 53.
    ProgressBar->setRange(0, 1000);
    ProgressBar->setTextVisible(true);
    ProgressBar->setFormat("%p%");
    ProgressBar->setFixedSize(120, 16);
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

// Every command's enabled state follows from the state and ArchiveChangeable, so callers set
// ArchiveChangeable first. Example: a read-only archive open disables both Add commands and puts
// ReadOnlyTip on their buttons.
void TFormMain::SetState(TState state) {
    CurrentState = state;
    const bool idle = state != stRunning;
    // Adding fills a new archive, or adds to an open one VUR can write.
    const bool add = state == stNewArchive || (state == stArchiveOpen && ArchiveChangeable);
    MenuItemNew->setEnabled(idle);
    MenuItemOpen->setEnabled(idle);
    MenuItemClose->setEnabled(state == stNewArchive || state == stArchiveOpen);
    MenuItemAddFolder->setEnabled(add);
    MenuItemAddFiles->setEnabled(add);
    // Why an open archive takes no changes, on the tool bar's buttons.
    const QString readOnly = state == stArchiveOpen && !ArchiveChangeable ? ReadOnlyTip() : QString();
    for (QAction* a : {MenuItemAddFolder, MenuItemAddFiles, MenuItemDelete})
        a->setToolTip(readOnly.isEmpty() ? a->text().remove('&').remove("...") : readOnly);
    MenuItemExtract->setEnabled(state == stArchiveOpen);
    MenuItemTest->setEnabled(state == stArchiveOpen && TestTag() != 0);
    // The list takes no input while an operation runs.
    ListView->setEnabled(idle);
    ActionCancel->setEnabled(!idle);
    ProgressBar->setVisible(!idle);
    CountLabel->setVisible(!idle);
    CancelButton->setVisible(!idle);
    SummaryLabel->setVisible(idle);
    if (!idle) OpenFolderButton->hide();
    // Delete and the summary also depend on the selection and the worker, so they are refreshed
    // last.
    UpdateDeleteEnabled();
    ShowSummary();
}

void TFormMain::UpdateDeleteEnabled() {
    // All four must hold: an open archive VUR can write, no operation running and at least one
    // selected row.
    MenuItemDelete->setEnabled(CurrentState == stArchiveOpen && ArchiveChangeable && !Worker &&
                               ListView->selectionModel()->hasSelection());
}

int TFormMain::TestTag() const { return MenuItemTest->property("Tag").toInt(); }

void TFormMain::SetCaption(const std::string& archivePath) {
    // The archive's base name, shortened, then " - VUR".
    setWindowTitle(archivePath.empty() ? QString(kProgramName)
                                       : ShownText(BaseName(archivePath), 100) + " - " + kProgramName);
}

void TFormMain::SetStatus(const QString& text) {
    StatusLabel->setText(text);
    OpenFolderButton->hide();  // belongs to the text "Extracted ..." only
}

QString TFormMain::StatusText() const { return StatusLabel->text(); }

// Any std::exception from the step ends the window: one wait cursor is taken back, the error is
// shown and the window is closed.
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
    WindowOps->MessageBox(this, ShownText(text), "Error", TBoxIcon::Error, false);
}

void TFormMain::ShowWarning(const QString& text) {
    WindowOps->MessageBox(this, ShownText(text), "Warning", TBoxIcon::Warning, false);
}

// --- opening and closing ---------------------------------------------------

void TFormMain::MenuItemNewClick() {
    Guarded([&] {
        // The proposed name starts with the VUR extension.
        const QString path = AskNewArchiveName("NewArchive.vur");
        if (!path.isEmpty()) CreateNewArchive(path);
    });
}

// Returns an empty string when the dialog is cancelled or a replacement is refused. A type index
// outside the list falls back to the first type.
QString TFormMain::AskNewArchiveName(const QString& proposed) {
    const std::vector<TSaveType>& types = SaveTypes();
    int chosen = 0;
    const QString typed = WindowOps->ChooseNewArchive(this, proposed, types, &chosen);
    if (typed.isEmpty() || types.empty()) return typed;
    if (chosen < 0 || size_t(chosen) >= types.size()) chosen = 0;
    const QString path = Q(NameForSaveType(S(typed), types[size_t(chosen)]));
    // The dialog asked about the name as typed; the name with its extension
    // is asked about here.
    if (path != typed && QFileInfo::exists(path) &&
        !WindowOps->MessageBox(this, ShownText(S(path)) + " already exists. Replace it?", "New Archive",
                               TBoxIcon::Warning, true))
        return {};
    return path;
}

void TFormMain::CreateNewArchive(const QString& path) {
    // Closing first removes the placeholder of an earlier new archive to which nothing was added.
    MenuItemCloseClick();
    const std::string p = S(QFileInfo(path).absoluteFilePath());
    // An archive already there is not touched: the add operation writes its
    // successor under a temporary name and renames it over the old one only
    // when it completes, so cancelling, a failure, Close or closing the
    // window leave the old archive as it was. A free name is taken by an
    // empty file, which Close removes again if nothing was added.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        PendingFileName = p;
        PendingTicket = RememberPendingPath(p);  // a signal that ends the program removes it too
    } else {
        const int err = errno;
        if (err != EEXIST) throw VurError(WithReason("Cannot create " + p, err));
        struct stat st;
        // An existing archive must be a regular file in a folder VUR can write to, because its
        // successor is written in that folder.
        if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(DirName(p).c_str(), W_OK) != 0)
            throw VurError("Cannot create " + p);
    }
    // The path an add operation writes to while the new archive is not yet open.
    SaveFileName = p;
    SetState(stNewArchive);
    SetCaption(p);
}

void TFormMain::MenuItemOpenClick() {
    Guarded([&] {
        // The dialog starts at the last archive opened.
        const QString path = WindowOps->ChooseArchive(this, Q(OpenFileName));
        if (!path.isEmpty()) OpenArchive(path);
    });
}

void TFormMain::OpenArchive(const QString& path) {
    Guarded([&] {
        const QFileInfo info(path);
        const std::string full = S(info.absoluteFilePath());
        // A folder becomes a new archive named after it, filled with that folder's contents.
        // Example: "/data/photos/" loses its trailing slash and proposes "/data/photos.vur".
        if (info.isDir()) {
            std::string folder = full;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            const QString chosen = AskNewArchiveName(Q(folder + ".vur"));
            if (chosen.isEmpty()) return;  // the open archive stays as it was
            CreateNewArchive(chosen);
            AddInitialFolder = Q(folder);
            CurrentOperation = opAddFolder;
            StartOperation();
            return;
        }
        MenuItemCloseClick();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        SetStatus("Opening " + ShownText(full));
        // Listing runs on this thread and blocks the event loop, so the status is painted now or
        // it would not show until the end.
        StatusLabel->repaint();
        // Rows go straight into the list's compact store as they are read.
        TArchiveType type = atVur2;
        // BeginRows must always be matched by EndRows: on failure the reset is ended, the list
        // emptied and the error passed on to Guarded.
        ListModel->BeginRows();
        try {
            type = ListArchive(full, [&](TListRow& row) { ListModel->AddRow(row); });
        } catch (...) {
            ListModel->EndRows();
            ListModel->Clear();
            throw;
        }
        ListModel->EndRows();
        // The model has just dropped its sort and filter, so the header and the filter box are
        // brought back into line with it.
        ResetView();
        MenuItemTest->setProperty("Tag", CanTest(type) ? 1 : 0);
        // Set before SetState, which reads it to enable the Add and Delete commands.
        ArchiveChangeable = CanChangeArchive(full, type);
        SetState(stArchiveOpen);
        SetCaption(full);
        OpenFileName = full;
        SetStatus({});
        QApplication::restoreOverrideCursor();
    });
}

void TFormMain::MenuItemCloseClick() {
    // The placeholder of a new archive that got no entries is removed; exchanging the ticket for
    // -1 makes sure it is forgotten only once.
    if (!PendingFileName.empty()) QFile::remove(Q(PendingFileName));
    PendingFileName.clear();
    ForgetPending(std::exchange(PendingTicket, -1));
    ListModel->Clear();
    ResetView();
    LastExtractFolder.clear();
    SetStatus({});
    MenuItemTest->setProperty("Tag", 0);
    ArchiveChangeable = false;
    SetState(stNothingOpen);
    SetCaption({});
    OpenFileName.clear();
}

void TFormMain::MenuItemExitClick() { close(); }

// The layout is saved before anything is closed; the temporary folder holds opened entries and
// drag extractions.
void TFormMain::FormClose() {
    SaveLayout();
    MenuItemCloseClick();
    if (!TempDirName.empty()) RemoveTree(TempDirName);
    TempDirName.clear();
    Closed = true;
}

// While a worker runs the close is refused and remembered; OperationFinished sees CloseRequested
// and calls close again.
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

// source() is set for drags from within the application, which keeps the list's own rows out; only
// a first URL that is a local file is accepted.
void TFormMain::dragEnterEvent(QDragEnterEvent* event) {
    // Rows dragged out of our own list are not dropped back in.
    if (!Worker && !event->source() && event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty() &&
        event->mimeData()->urls().first().isLocalFile())
        event->acceptProposedAction();
}

// URLs that are not local files are skipped.
void TFormMain::dropEvent(QDropEvent* event) {
    if (Worker || event->source()) return;
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    FilesDropped(paths);
}

// With an open archive VUR can write, the drop is added to it; otherwise the first path is opened,
// and a folder there becomes a new archive. Both wait for the event loop so the drop event returns
// before any dialog or worker starts.
void TFormMain::FilesDropped(const QStringList& paths) {
    if (Worker || paths.isEmpty()) return;  // a drop during an operation is refused
    if (CurrentState == stArchiveOpen && ArchiveChangeable) {
        // Dropped on an archive VUR can write: everything dropped is added
        // (the archive itself, dropped again, is not).
        QStringList sources;
        for (const QString& p : paths)
            if (S(QFileInfo(p).absoluteFilePath()) != OpenFileName) sources << p;
        if (sources.isEmpty()) return;
        QTimer::singleShot(0, this, [this, sources] {
            // The state may have changed before the timer fires, so it is checked again.
            if (!Worker && CurrentState == stArchiveOpen && ArchiveChangeable) AddToOpenArchive(sources);
        });
        return;
    }
    const QString first = paths.first();
    QTimer::singleShot(0, this, [this, first] { OpenArchive(first); });
}

// In the filter box Down, Return and Enter move the focus to the list; in the list Return and
// Enter open the selection.
bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FilterEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !FilterEdit->text().isEmpty() && !Worker) {
            // With the filter box empty, Esc is left alone for the window's other use of it.
            FilterEdit->clear();  // Esc in the filter shows every entry again
            return true;
        }
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter) {
            ListView->setFocus();
            return true;
        }
    }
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
    // The folder last added from is where the dialog starts.
    const QStringList files = WindowOps->ChooseFiles(this, AddInitialFolder);
    if (files.isEmpty()) return;
    AddFileList.clear();
    for (const QString& f : files) AddFileList << QFileInfo(f).absoluteFilePath();
    CurrentOperation = opAddFiles;
    StartOperation();
}

// The same add as Add Files, with the paths given instead of chosen.
void TFormMain::AddToOpenArchive(const QStringList& paths) {
    AddFileList.clear();
    for (const QString& p : paths) AddFileList << QFileInfo(p).absoluteFilePath();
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

// The guard repeats the conditions under which Delete is enabled. One row is named in the
// question; more are counted. DeleteCount feeds the status texts.
void TFormMain::MenuItemDeleteClick() {
    if (Worker || CurrentState != stArchiveOpen || !ArchiveChangeable) return;
    const QModelIndexList rows = ListView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const QString archive = ShownText(BaseName(OpenFileName), 100);
    const QString question =
        rows.size() == 1
            ? QString("Delete %1 from %2?").arg(ShownText(ListModel->FullName(ListModel->Entry(rows.first().row())), 100),
                                               archive)
            : QString("Delete %1 entries from %2?").arg(rows.size()).arg(archive);
    if (!WindowOps->MessageBox(this, question, "Confirm Delete", TBoxIcon::Warning, true)) return;
    DeleteCount = size_t(rows.size());
    CurrentOperation = opDelete;
    StartOperation();
}

// Extracts the selection straight to the desktop folder, with no dialog.
void TFormMain::MenuItemPExtractToDesktopClick() {
    Destination = S(WindowOps->DesktopFolder());
    CurrentOperation = opExtract;
    StartOperation();
}

// Entries are opened from a private temporary folder, made on first use and removed when the
// window closes.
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

// Called just before the pop-up appears; the Delete item keeps the state UpdateDeleteEnabled gave
// it.
void TFormMain::ListViewContextPopup() {
    const bool any = ListView->selectionModel()->hasSelection();
    MenuItemPOpen->setEnabled(any);
    MenuItemPExtract->setEnabled(any);
    MenuItemPExtractToDesktop->setEnabled(any);
    MenuItemPTest->setEnabled(any && TestTag() != 0);
}

// The Settings command stays available while an operation runs; new compression settings then go
// to the running worker as well.
void TFormMain::MenuItemSettingsClick() {
    if (!Settings) return;
    Settings->exec();
    if (Worker) Worker->SetSettings(Settings->CompressionSettings());
}

void TFormMain::MenuItemAboutClick() {
    if (About) About->exec();
}

// One flag per archive entry, set through Entry(row) for each selected row. Without a selection
// but with a filter, the shown rows are flagged. All false stands for every entry: StartOperation
// then counts EntryCount.
std::vector<bool> TFormMain::SelectedFlags() const {
    std::vector<bool> flags(ListModel->EntryCount(), false);
    bool any = false;
    for (const QItemSelectionRange& r : ListView->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            if (row >= 0 && row < ListModel->rowCount()) {
                flags[ListModel->Entry(row)] = true;
                any = true;
            }
    // Without a selection the filter's shown rows stand for "every row".
    if (!any && ListModel->Filtered())
        for (int row = 0; row < ListModel->rowCount(); ++row) flags[ListModel->Entry(row)] = true;
    return flags;
}

size_t TFormMain::ItemsToProcess() const {
    return vur::ItemsToProcess(SelectedFlags(), ListModel->EntryCount());
}

// The signal blocker keeps clearing the filter box from calling FilterChanged; the model already
// has no filter.
void TFormMain::ResetView() {
    ListView->header()->setSortIndicatorShown(false);
    const QSignalBlocker block(FilterEdit);
    FilterEdit->clear();
    ShowSummary();
}

// Clicking the sorted column again toggles ascending to descending and back; any other column
// starts ascending.
void TFormMain::HeaderClick(int column) {
    if (Worker) return;
    const bool again = ListModel->SortColumn() == column;
    const Qt::SortOrder order =
        again && ListModel->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder
                                                              : Qt::AscendingOrder;
    ListModel->sort(column, order);
    ListView->header()->setSortIndicatorShown(true);
    ListView->header()->setSortIndicator(column, order);
    // The current row stays in sight after the reorder.
    if (ListView->currentIndex().isValid()) ListView->scrollTo(ListView->currentIndex());
}

void TFormMain::FilterChanged(const QString& text) {
    ListModel->SetFilter(text);
    ShowSummary();
}

// Sums the selected rows, or every shown row when none is selected. Example: size 1,000 and packed
// 250 gives "(25%)"; a total size of 0 leaves the percentage out.
QString TFormMain::SummaryText() const {
    const size_t entries = ListModel->EntryCount();
    if (entries == 0) return {};
    int64_t size = 0, packed = 0;
    size_t count = 0;
    const QModelIndexList rows = ListView->selectionModel()->selectedRows();
    const bool selection = !rows.isEmpty();
    if (selection) {
        for (const QModelIndex& i : rows) {
            const size_t e = ListModel->Entry(i.row());
            size += ListModel->Size(e);
            packed += ListModel->Packed(e);
        }
        count = size_t(rows.size());
    } else {
        count = size_t(ListModel->rowCount());
        for (int r = 0; r < ListModel->rowCount(); ++r) {
            const size_t e = ListModel->Entry(r);
            size += ListModel->Size(e);
            packed += ListModel->Packed(e);
        }
    }
    QString sizes = QString("%1 bytes, packed %2").arg(SizeText(size), SizeText(packed));
    if (size > 0) sizes += QString(" (%1%)").arg(qRound64(double(packed) * 100.0 / double(size)));
    if (selection)
        return QString("%1 of %2 entries selected, %3").arg(count).arg(entries).arg(sizes);
    if (ListModel->Filtered())
        return QString("Filter: %1 of %2 entries shown, %3; commands apply to the shown entries")
            .arg(count)
            .arg(entries)
            .arg(sizes);
    return QString("%1 entries, %2").arg(entries).arg(sizes);
}

void TFormMain::ShowSummary() {
    if (!SummaryLabel) return;
    // Left blank while the worker runs, since the selection may not stand for what the worker
    // does.
    SummaryLabel->setText(Worker ? QString() : SummaryText());
}

// Example: a bar value of 537 and count text "3 of 10" give "53% 3 of 10".
QString TFormMain::ProgressText() const {
    if (!Worker) return {};
    return QString::number(ProgressBar->value() / 10) + "% " + CountLabel->text();
}

void TFormMain::OpenFolderClick() {
    if (!LastExtractFolder.isEmpty() && !WindowOps->OpenFolder(LastExtractFolder))
        ShowWarning("Cannot open " + LastExtractFolder);
}

// A saved size under 200 by 150 is ignored; column widths are used only when all six are stored,
// each one only if positive.
void TFormMain::RestoreLayout() {
    QSettings settings = LayoutSettings();
    const QSize size = settings.value("size").toSize();
    if (size.isValid() && size.width() >= 200 && size.height() >= 150) resize(size);
    const QVariantList widths = settings.value("columns").toList();
    if (widths.size() == TListModel::colCount)
        for (int c = 0; c < TListModel::colCount; ++c)
            if (widths[c].toInt() > 0) ListView->setColumnWidth(c, widths[c].toInt());
}

void TFormMain::SaveLayout() {
    QSettings settings = LayoutSettings();
    settings.setValue("size", size());
    QVariantList widths;
    for (int c = 0; c < TListModel::colCount; ++c) widths << ListView->columnWidth(c);
    settings.setValue("columns", widths);
}

// The drop can come much later, after the window is gone or another archive is open, so the
// extraction holds a guarded pointer and the archive's path and checks both when it runs.
QMimeData* TFormMain::DragData(const std::vector<size_t>& entries) {
    if (Worker || entries.empty() || OpenFileName.empty()) return nullptr;
    QPointer<TFormMain> self(this);
    const std::string archive = OpenFileName;
    return new TDragMimeData([self, archive, entries]() -> QList<QUrl> {
        if (!self) return {};
        return self->ExtractForDrag(archive, entries);
    });
}

QList<QUrl> TFormMain::ExtractForDrag(const std::string& archive,
                                      const std::vector<size_t>& entries) {
    if (Worker || archive != OpenFileName) return {};
    if (TempDirName.empty()) {
        try {
            TempDirName = MakePrivateTempDir();
        } catch (const std::exception& e) {
            ShowWarning(QString::fromUtf8(e.what()));
            return {};
        }
    }
    // Each drag gets a folder of its own, so that it never replaces the
    // files of an earlier drop that a file manager may still be copying.
    std::string folder;
    // Counts up until mkdir makes a new folder: with drag-1 and drag-2 already there, drag-3 is
    // made. Any error other than EEXIST also ends the loop.
    do folder = TempDirName + "/drag-" + std::to_string(++DragCount);
    while (::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST);
    // The extraction runs on the window's thread and blocks it until it ends, under a wait cursor.
    TOperationRequest request;
    request.Operation = opOpenEntry;
    request.ArchivePath = archive;
    request.Destination = folder;
    request.Selected.assign(ListModel->EntryCount(), false);
    for (const size_t e : entries)
        if (e < request.Selected.size()) request.Selected[e] = true;
    TDragHost host;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TOperationResult result = RunOperation(request, host);
    QApplication::restoreOverrideCursor();
    if (!result.Ok) {
        ShowWarning(QString::fromStdString(result.Error));
        return {};
    }
    QList<QUrl> urls;
    // Names use '\' between folders and the extracted files use '/'; only paths that exist as
    // files are offered.
    for (const size_t e : entries) {
        std::string name = ListModel->FullName(e);
        std::replace(name.begin(), name.end(), '\\', '/');
        const QString path = Q(folder + "/" + name);
        if (QFileInfo(path).isFile()) urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

// --- the worker ------------------------------------------------------------

void TFormMain::StartOperation() {
    // Builds the worker's request from the current command. Changing is true only for commands
    // that rewrite the archive, and StateBefore is the state restored when the worker ends.
    if (Worker) return;  // one worker at a time
    TOperationRequest request;
    request.Operation = CurrentOperation;
    if (Settings) request.Settings = Settings->CompressionSettings();
    Changing = false;
    switch (CurrentOperation) {
    case opAddFiles:
    case opAddFolder:
        if (CurrentOperation == opAddFiles) {
            EntriesToDo = AddFileList.size();
            for (const QString& f : AddFileList) {
                request.Sources.push_back(S(f));
                // A folder among the files leaves the total unknown until the walk, so only a
                // running count is shown.
                if (QFileInfo(f).isDir()) EntriesToDo = 0;  // not known before the walk
            }
        } else {
            EntriesToDo = 0;  // not known before the walk
            request.Sources.push_back(S(AddInitialFolder));
        }
        request.FollowLinks = Settings && Settings->FollowLinks();
        if (CurrentState == stArchiveOpen) {
            // Added to the open archive: entries of the same name are
            // replaced after the overwrite question.
            request.ArchivePath = OpenFileName;
            request.Update = true;
            Changing = true;
            StateBefore = stArchiveOpen;
        } else {
            request.ArchivePath = SaveFileName;
            StateBefore = stNewArchive;
        }
        break;
    case opDelete:
        EntriesToDo = 0;
        request.ArchivePath = OpenFileName;
        request.Selected = SelectedFlags();
        Changing = true;
        StateBefore = stArchiveOpen;
        break;
    case opExtract:
    case opOpenEntry:
    case opTest: {
        request.ArchivePath = OpenFileName;
        request.Selected = SelectedFlags();
        if (CurrentOperation != opTest) request.Destination = Destination;
        size_t count = 0;
        for (const bool s : request.Selected) count += s ? 1 : 0;
        if (count == 0 && ListModel->Filtered()) {
            // The filter hides every entry: there is nothing to work on.
            SetStatus("No entries are shown");
            CurrentOperation = opIdle;
            return;
        }
        // No flags set means every entry of the archive.
        EntriesToDo = qint64(count == 0 ? ListModel->EntryCount() : count);
        // A single selected row is extracted without its folders.
        request.Flat = CurrentOperation == opExtract &&
                       ListView->selectionModel()->selectedRows().size() == 1;
        StateBefore = stArchiveOpen;
        break;
    }
    default: return;
    }

    // Kept to count the added files when the changed archive is listed again.
    RowsBefore = ListModel->EntryCount();
    Replaced = 0;
    // The wait cursor stays until OperationFinished takes it back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Worker = new TThreadProcess(std::move(request));
    SetStatus(CurrentOperation == opDelete ? DeleteStatus("Deleting", DeleteCount, OpenFileName) : QString());
    SetState(stRunning);
    ProgressBar->setValue(0);
    CountLabel->setText(EntriesToDo > 0 ? QString("0 of %1").arg(EntriesToDo) : QString("0"));
    // Status and progress are queued and the worker does not wait for them; warnings and questions
    // block the worker until the window has answered, so the answer pointers they carry stay
    // valid.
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
    if (!Worker) return;
    SetStatus(Worker->TakeStatus());
    ShowProgressFromWorker();  // the entry count moves with the names
}

void TFormMain::ShowProgressFromWorker() {
    if (!Worker) return;
    qint64 done = 0, total = 0;
    Worker->TakeProgress(done, total);
    // Example: 250 of 1,000 bytes gives 250, shown as 25%; a total of 0 gives 0.
    ProgressBar->setValue(total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0);
    const qint64 begun = Worker->EntriesBegun();
    // The count never shows more than the known total.
    CountLabel->setText(EntriesToDo > 0 ? QString("%1 of %2").arg(std::min(begun, EntriesToDo)).arg(EntriesToDo)
                                        : QString::number(begun));
}

void TFormMain::AnswerWarning(const QString& text) {
    // Once cancelled, no more warnings are shown.
    if (Worker && Worker->Cancelling()) return;
    // Already escaped and shortened by the worker's side.
    WindowOps->MessageBox(this, text, "Warning", TBoxIcon::Warning, false);
}

void TFormMain::AnswerOverwrite(const QString& question, bool* yes) {
    *yes = false;
    if (Worker && Worker->Cancelling()) return;
    const TOverwriteAnswer answer = WindowOps->AskOverwrite(this, question);
    // Cancel ends the whole operation: this file is kept (No) and the
    // worker stops at its next check.
    if (answer == TOverwriteAnswer::Cancel && Worker) Worker->Cancel();
    *yes = answer == TOverwriteAnswer::Yes;
    if (*yes) ++Replaced;
}

// Asked once per operation on the archive: the reader keeps the password
// that worked, and asks again only after a wrong one.
void TFormMain::AnswerPassword(const QString& entryName, bool retry, std::optional<QString>* answer) {
    // Set to no answer first, so a cancelled operation gets none.
    answer->reset();
    if (Worker && Worker->Cancelling()) return;
    *answer = WindowOps->AskPassword(this, QString::fromStdString(ShowText(entryName.toStdString())), retry);
}

void TFormMain::CancelClick() {
    if (Worker) Worker->Cancel();
}

// The result, destination and count are read before the worker is deleted.
void TFormMain::OperationFinished() {
    if (!Worker) return;
    Worker->wait();  // finished() comes just before the thread's very end
    ShowStatusFromWorker();  // the worker's last word (empty after success)
    const TOperationResult result = Worker->Result();
    const std::string destination = Worker->Request().Destination;
    const qint64 begun = Worker->EntriesBegun();
    delete Worker;
    Worker = nullptr;
    QApplication::restoreOverrideCursor();
    CountLabel->clear();

    // Read and reset at once, so Changing never outlasts its operation.
    const bool changing = std::exchange(Changing, false);
    // A failed change keeps the window open; any other failure becomes opQuit, which shows the
    // error and closes the window.
    if (!result.Ok && !result.Cancelled) {
        if (changing && !CloseRequested) {
            // A change that failed left the archive as it was (it is written
            // beside it and put in its place only when complete): say why and
            // keep it open and listed as before.
            SetState(StateBefore);
            ListView->setFocus();
            SetStatus({});
            ShowError(QString::fromStdString(result.Error));
            CurrentOperation = opIdle;
            emit OperationEnded();
            return;
        }
        CurrentOperation = opQuit;
    }
    // The close refused during the operation is carried out now.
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
            if (changing) {
                // The archive is listed again so the list shows the added entries.
                ListChangedArchive(QString());
                break;
            }
            PendingFileName.clear();  // the worker has put the archive in its place
            ForgetPending(std::exchange(PendingTicket, -1));
            OpenArchive(Q(SaveFileName));
            break;
        case opDelete:
            ListChangedArchive(DeleteStatus("Deleted", DeleteCount, OpenFileName));
            break;
        case opExtract:
            // Where the files went, with a button that shows the folder.
            LastExtractFolder = Q(destination);
            // The larger of the written and begun counts is shown.
            SetStatus(QString("Extracted %1 files to %2")
                          .arg(std::max<qint64>(result.FilesWritten, begun))
                          .arg(ShownText(destination, 200)));
            OpenFolderButton->show();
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
            ShowError(QString::fromStdString(result.Error));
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

// Reopens the archive; if it could not be read, the window was closed or another path is open, and
// nothing more is said. Example: 10 rows before, 15 after and 3 replaced give 15 - 10 + 3 = 8
// added files.
void TFormMain::ListChangedArchive(const QString& status) {
    const std::string path = OpenFileName;
    OpenArchive(Q(path));
    if (Closed || OpenFileName != path) return;  // it could not be read again
    if (!status.isEmpty()) {
        SetStatus(status);
        return;
    }
    // Every new file is a new row, less the rows it replaced.
    const qint64 added = qint64(ListModel->EntryCount()) - qint64(RowsBefore) + Replaced;
    const QString name = ShownText(BaseName(path), 100);
    if (added <= 0) {
        SetStatus("Nothing was added to " + name);
        return;
    }
    QString text = QString("Added %1 to %2").arg(Counted(added, "file", "files"), name);
    if (Replaced > 0) text += ", replacing " + Counted(qint64(Replaced), "entry", "entries");
    SetStatus(text);
}

// An empty file counts as text and may go to the editor; a non-empty one must be text/plain or a
// type that inherits from it.
void TFormMain::ShellOpen(const QString& path) {
    if (WindowOps->OpenWithDefault(path)) return;
    // Without a default application only text goes to a text editor: a
    // binary file in an editor helps nobody and risks being saved damaged.
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (info.size() > 0 && !type.inherits("text/plain")) {
        ShowWarning(kNoProgramText + info.fileName());
        return;
    }
    if (WindowOps->OpenWithEditor(path)) return;
    ShowWarning(QString("Cannot find ") + kTextEditorName);
}

}  // namespace vur
