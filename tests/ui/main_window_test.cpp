// SPDX-License-Identifier: MIT
// The main window driven through its commands, with the dialogs answered by the test.
#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <malloc.h>
#include <sys/stat.h>

#include <memory>

#include "core/archive.h"
#include "ui/list_model.h"
#include "ui/main_window.h"
#include "ui/settings.h"
#include "ui/shown_text.h"
#include "ui_test_util.h"

using namespace vur;
using namespace vur::test;

namespace {

// The enabled commands as one comparable text: New/Open, Close, Add Folder
// and Add File(s), Extract, Test, List.
QString State(const TFormMain& w) {
    // Each action becomes "1" or "0", so the whole command state compares as one string and a
    // failed QCOMPARE prints every flag at once.
    auto on = [](const QAction* a) { return a->isEnabled() ? "1" : "0"; };
    // New and Open, and likewise Add Folder and Add File(s), must switch together. If a pair is
    // out of step the result is "inconsistent", which matches no expected state, so the string
    // shows one flag for each pair.
    if (w.MenuItemNew->isEnabled() != w.MenuItemOpen->isEnabled() ||
        w.MenuItemAddFolder->isEnabled() != w.MenuItemAddFiles->isEnabled())
        return "inconsistent";
    // Exit, Settings and About are not in the string because they stay on even while an operation
    // runs; the tests check them separately. The last flag is the list view's enabled state, not
    // an action.
    return QString("new%1 close%2 add%3 extract%4 test%5 list%6")
        .arg(on(w.MenuItemNew), on(w.MenuItemClose), on(w.MenuItemAddFolder),
             on(w.MenuItemExtract), on(w.MenuItemTest), w.List()->isEnabled() ? "1" : "0");
}

// No archive open: only New/Open and the list are on.
const char kNothingOpen[] = "new1 close0 add0 extract0 test0 list1";
// A just-created archive can be closed and filled, but it has no entries yet to extract or test.
const char kNewArchive[] = "new1 close1 add1 extract0 test0 list1";
// An archive VUR writes (VUR2 here) takes more files; one it only reads does not.
const char kArchiveOpen[] = "new1 close1 add1 extract1 test1 list1";
// An archive VUR reads but does not write: Add is off. In the PAK test Test is off too, because
// those entries carry no checksum.
const char kReadOnlyOpen[] = "new1 close1 add0 extract1 test0 list1";
// While an operation runs every command in the string is off, the list included.
const char kRunning[] = "new0 close0 add0 extract0 test0 list0";

}  // namespace

// Each test gets a fresh temporary folder from init and a window from NewWindow. cleanup resets
// the window before the folder, the reverse of the order they were made in.
class TMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Dir;
    // Points at the scripted answerer owned by the current Window. It is valid only while that
    // window lives, and NewWindow reassigns it each time.
    TScriptedOps* Ops = nullptr;
    std::unique_ptr<TFormMain> Window;

    // Gives an absolute path inside this test's temporary folder; it relies on init having made
    // Dir.
    QString P(const QString& rel) const { return Dir->filePath(rel); }

    // Destroys any earlier window first, so only one window and one scripted answerer exist at a
    // time. The optional arguments are passed to the window as its command line.
    TFormMain& NewWindow(const QStringList& args = {}) {
        Window.reset();
        auto ops = std::make_unique<TScriptedOps>();
        // The raw pointer is taken before the move; after std::move the local unique_ptr is empty.
        Ops = ops.get();
        Window = std::make_unique<TFormMain>(args, std::move(ops));
        // The window is shown so that focus, visibility and key checks see a real window. IsClosed
        // tests then also find it hidden.
        Window->show();
        return *Window;
    }

    // Triggers a command that starts an operation and waits for its end.
    bool RunOperation(QAction* command) {
        // The spy is made before the trigger, so an operation that ends quickly is still counted.
        QSignalSpy ended(Window.get(), &TFormMain::OperationEnded);
        command->trigger();
        // A command that started no worker would make the wait time out. Returning false instead
        // makes the caller's QVERIFY fail at once.
        if (!Window->Busy()) return false;
        // QSignalSpy::wait is true only if OperationEnded arrives within 60 seconds.
        return ended.wait(60000);
    }

    // Searches the shown rows in view order by their Name text and returns -1 when the name is
    // absent. With duplicate names, the first shown row wins.
    int RowOf(const QString& name) const {
        for (int r = 0; r < Window->Model()->rowCount(); ++r)
            if (Window->Model()->Text(r, TListModel::colName) == name) return r;
        return -1;
    }

    // Replaces the selection with the whole rows of the given names. It goes through the view's
    // selection model, so anything connected to it reacts as it would to a user's selection.
    void Select(const QStringList& names) {
        Window->List()->clearSelection();
        for (const QString& n : names) {
            const int r = RowOf(n);
            // A QVERIFY2 in a helper returns only from the helper. The failure is recorded, but
            // the calling test goes on.
            QVERIFY2(r >= 0, qPrintable(n));
            Window->List()->selectionModel()->select(
                Window->Model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // proj/a.txt, proj/docs/b.txt (12,345 bytes), proj/docs/c.txt in proj.vur.
    QString ProjectArchive() {
        MakeFiles(P("src/proj"), {{"a.txt", "hello\n"},
                                  {"docs/b.txt", QByteArray(12345, 'b')},
                                  {"docs/c.txt", "c"}});
        const QString archive = P("proj.vur");
        // An empty string means the archive could not be made; callers check for it.
        if (!MakeArchive(archive, {P("src/proj")}, opAddFolder)) return {};
        return archive;
    }

    // The names of the shown rows, top to bottom.
    QStringList ShownNames() const {
        // Rows are read in view order, so the result follows the model's current sort.
        QStringList names;
        for (int r = 0; r < Window->Model()->rowCount(); ++r)
            names << Window->Model()->Text(r, TListModel::colName);
        return names;
    }

    // x1.txt, x2.txt, x3.txt added in this order.
    QString FlatArchive() {
        // The files are passed as a list, not a folder, so their entries have no folder part and
        // an extract puts them straight into the destination. Their sizes are 3, 3 and 5 bytes.
        const QStringList files =
            MakeFiles(P("flat"), {{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}});
        const QString archive = P("flat.vur");
        if (!MakeArchive(archive, files)) return {};
        return archive;
    }

    // The entries of an archive (full names, '\\' between folders) with
    // their contents, read back through the core.
    QMap<QString, QByteArray> Contents(const QString& archive) {
        // Extracts the whole archive through the core alone, without the window or Ops. The result
        // therefore shows what was written, whatever the list says.
        QMap<QString, QByteArray> out;
        // The temporary folder is removed when the function returns, after every file has been
        // read into the map.
        QTemporaryDir dest;
        TOperationRequest r;
        r.Operation = opExtract;
        r.ArchivePath = archive.toStdString();
        r.Destination = dest.path().toStdString();
        TQuietHost host;
        // On failure the map holds a single "<failed>" key, which differs from any expected map.
        // An empty expectation cannot then match by accident.
        if (!vur::RunOperation(r, host).Ok) return {{"<failed>", {}}};
        // Extracted paths use '/'. They are turned into '\' so the keys match the separator the
        // list shows.
        for (const QString& f : FilesBelow(dest.path())) out[QString(f).replace('/', '\\')] = ReadFile(dest.filePath(f));
        return out;
    }

private slots:
    // Runs once before all the tests. The QTemporaryDir is static, so it outlives this call and is
    // removed only when the program ends.
    void initTestCase() {
        // The window's remembered layout goes to a folder of the test's own.
        static QTemporaryDir config;
        // On Linux QSettings stores under XDG_CONFIG_HOME, so the window's remembered size and
        // column widths never touch the user's real configuration.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }

    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        // Clearing the remembered layout before each test keeps the size and width checks
        // independent of the order the tests run in.
        QSettings("vur", "window").clear();
    }

    void cleanup() {
        // The window goes first, while Dir still exists. Ending the window can still delete a
        // pending new archive inside Dir, as closeDeletesANeverFilledNewArchive shows.
        Window.reset();
        Dir.reset();
    }

    // Each action is looked up by its object name, so a renamed object fails here. '&' mnemonics
    // are stripped before comparing captions, and an empty shortcut string means the action has
    // none.
    void menusCarryTheirNamesCaptionsAndShortcuts() {
        TFormMain& w = NewWindow();
        const struct {
            const char* Name;
            const char* Caption;
            const char* Shortcut;
        } items[] = {
            {"MenuItemNew", "New...", "Ctrl+N"},      {"MenuItemOpen", "Open...", "Ctrl+O"},
            {"MenuItemClose", "Close", "Ctrl+W"},     {"MenuItemExit", "Exit", "Ctrl+Q"},
            {"MenuItemAddFolder", "Add Folder...", "Ctrl+D"},
            {"MenuItemAddFiles", "Add File(s)...", ""},
            {"MenuItemExtract", "Extract...", "Ctrl+X"},
            {"MenuItemTest", "Test", "Ctrl+T"},       {"MenuItemDelete", "Delete", "Del"},
            {"MenuItemSettings", "Settings...", "Ctrl+S"},
            {"MenuItemAbout", "About...", ""},        {"MenuItemPOpen", "Open", ""},
            {"MenuItemPExtract", "Extract...", ""},
            {"MenuItemPExtractToDesktop", "Extract To Desktop", ""},
            {"MenuItemPTest", "Test", ""},            {"MenuItemPSelectAll", "Select All", "Ctrl+A"},
        };
        for (const auto& item : items) {
            const auto* a = w.findChild<QAction*>(item.Name);
            QVERIFY2(a, item.Name);
            QCOMPARE(a->text().remove('&'), QString(item.Caption));
            QCOMPARE(a->shortcut().toString(), QString(item.Shortcut));
        }
        // The popup's default item, which QMenu draws bold, is Open.
        QCOMPARE(w.PopupMenu->defaultAction(), w.MenuItemPOpen);
        QCOMPARE(w.font(), QApplication::font());  // the desktop's font
        QCOMPARE(w.windowTitle(), QString("VUR"));
        // Six columns, in the order of the widths and headers below.
        QCOMPARE(w.Model()->columnCount(), 6);
        const int widths[] = {200, 90, 90, 110, 90, 200};
        const char* headers[] = {"Name", "Size", "Packed", "Method", "CRC", "Path"};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(w.List()->columnWidth(c), widths[c]);
            QCOMPARE(w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString(headers[c]));
        }
        // Several rows can be selected with Shift and Ctrl, and a click always selects whole rows.
        QCOMPARE(w.List()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w.List()->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    // nothing open -> New -> add -> archive open -> extract -> failed test.
    void stateTableThroughALifetime() {
        // One window is carried through several states; each step checks the command state the
        // previous step leaves behind.
        TFormMain& w = NewWindow();
        QCOMPARE(State(w), QString(kNothingOpen));
        QVERIFY(w.MenuItemExit->isEnabled() && w.MenuItemSettings->isEnabled() &&
                w.MenuItemAbout->isEnabled());

        // Ops answers queued dialogs in order. This is the one answer for the save dialog New
        // shows.
        Ops->NewArchiveAnswers = {P("made.vur")};
        w.MenuItemNew->trigger();
        // New proposes a bare file name with no folder.
        QCOMPARE(Ops->ProposedNewArchives, QStringList{"NewArchive.vur"});
        QCOMPARE(State(w), QString(kNewArchive));
        QCOMPARE(w.windowTitle(), QString("made.vur - VUR"));
        // The new archive is pending: the file already exists on disk but has no entries until an
        // add completes.
        QCOMPARE(QString::fromStdString(w.PendingFile()), P("made.vur"));
        QVERIFY(QFile::exists(P("made.vur")));
        QCOMPARE(w.Model()->rowCount(), 0);

        Ops->FilesAnswer = MakeFiles(P("in"), {{"one.txt", "1"}, {"two.txt", "22"}});
        // The spy is made before the trigger because the add may end before control returns.
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        w.MenuItemAddFiles->trigger();
        // Checked right after the trigger, while the worker still runs. Every command in the
        // string is off, but Exit, Settings and About stay available.
        QCOMPARE(State(w), QString(kRunning));
        QVERIFY(w.MenuItemExit->isEnabled() && w.MenuItemSettings->isEnabled() &&
                w.MenuItemAbout->isEnabled());
        QVERIFY(ended.wait(60000));
        QCOMPARE(State(w), QString(kArchiveOpen));  // now an archive to add to
        QCOMPARE(w.Model()->rowCount(), 2);
        // Once an add has written entries, the archive is no longer pending.
        QVERIFY(w.PendingFile().empty());
        QCOMPARE(w.Operation(), opIdle);
        QVERIFY(Ops->Boxes.empty());

        Ops->FolderAnswers = {P("out")};
        // The destination comes from the queued folder answer; both flat entries land directly in
        // out.
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(State(w), QString(kArchiveOpen));
        QCOMPARE(FilesBelow(P("out")), (QStringList{"one.txt", "two.txt"}));
        QCOMPARE(Ops->FolderCaptions.last(), QString("Select the destination folder:"));
        // The destination dialog was asked to show its button for making a new folder.
        QVERIFY(Ops->FolderNewButtons.back());

        // Corrupt the stored data of "two.txt" (Store: its bytes are in the file).
        QByteArray bytes = ReadFile(P("made.vur"));
        // Stored entries keep their bytes unchanged, so the last "22" in the file is two.txt's
        // data. Changing one byte leaves the headers readable but makes that entry's CRC wrong.
        const int at = bytes.lastIndexOf("22");
        QVERIFY(at > 0);
        bytes[at] = 'X';
        WriteFile(P("made.vur"), bytes);
        // A test that finds a CRC error ends in an Error box and closes the window, as other
        // failed operations in these tests do.
        QVERIFY(RunOperation(w.MenuItemTest));
        QCOMPARE(Ops->Titles(), QStringList{"Error"});
        QVERIFY2(Ops->Boxes[0].Text.startsWith("CRC failed in "), qPrintable(Ops->Boxes[0].Text));
        QCOMPARE(Ops->Boxes[0].Icon, TBoxIcon::Error);
        QVERIFY(w.IsClosed());
        QVERIFY(!w.isVisible());
    }

    // A clean test is reported in an information box titled Test Finished, and the status line
    // stays empty.
    void testSucceedsAndReports() {
        const QString archive = FlatArchive();
        QVERIFY(!archive.isEmpty());
        TFormMain& w = NewWindow();
        // Open takes its file from the single queued archive answer.
        Ops->ArchiveAnswer = archive;
        w.MenuItemOpen->trigger();
        QCOMPARE(State(w), QString(kArchiveOpen));
        QCOMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        QCOMPARE(w.Model()->rowCount(), 3);
        QVERIFY(RunOperation(w.MenuItemTest));
        QCOMPARE(Ops->Boxes.size(), size_t(1));
        QCOMPARE(Ops->Boxes[0].Title, QString("Test Finished"));
        QCOMPARE(Ops->Boxes[0].Text, QString("No errors found during test operation"));
        QCOMPARE(Ops->Boxes[0].Icon, TBoxIcon::Information);
        QCOMPARE(State(w), QString(kArchiveOpen));
        QVERIFY(!w.IsClosed());
        QCOMPARE(w.StatusText(), QString());
    }

    void closeDeletesANeverFilledNewArchive() {
        TFormMain& w = NewWindow();
        // Two answers are queued: the first for this New, the second for the New further down.
        Ops->NewArchiveAnswers = {P("empty.vur"), P("second.vur")};
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("empty.vur")));
        w.MenuItemClose->trigger();
        QVERIFY(!QFile::exists(P("empty.vur")));
        QVERIFY(w.PendingFile().empty());
        QCOMPARE(State(w), QString(kNothingOpen));
        QCOMPARE(w.windowTitle(), QString("VUR"));

        // Opening another archive closes the unfilled one the same way.
        const QString archive = FlatArchive();
        // This New uses the second queued answer, second.vur.
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("second.vur")));
        // Opening from code also closes the unfilled archive first, which deletes it.
        w.OpenArchive(archive);
        QVERIFY(!QFile::exists(P("second.vur")));
        QCOMPARE(w.Model()->rowCount(), 3);

        // And so does the end of the program.
        Ops->NewArchiveAnswers = {P("third.vur")};
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("third.vur")));
        // Exit with a pending archive removes the file as well.
        w.MenuItemExit->trigger();
        QVERIFY(w.IsClosed());
        QVERIFY(!QFile::exists(P("third.vur")));
    }

    void rowsShowEveryColumn() {
        const QString archive = ProjectArchive();
        QVERIFY(!archive.isEmpty());
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QCOMPARE(w.Model()->rowCount(), 3);
        // Sizes use the locale's group separator, so 12345 becomes "12" + sep + "345" (12,345 in
        // an English locale). Building the expected text from the same separator keeps the test
        // independent of the locale.
        const QString sep = QLocale().groupSeparator();
        const struct {
            QString Name, Size, Packed, Method, Crc, Path;
        } expected[] = {
            {"a.txt", "6", "6", "Store", "363A3020", "proj\\"},
            {"b.txt", "12" + sep + "345", "12" + sep + "345", "Store", "04D964DF",
             "proj\\docs\\"},
            {"c.txt", "1", "1", "Store", "06B9DF6F", "proj\\docs\\"},
        };
        for (const auto& e : expected) {
            const int r = RowOf(e.Name);
            QVERIFY2(r >= 0, qPrintable(e.Name));
            const TListModel& m = *w.Model();
            QCOMPARE(m.Text(r, TListModel::colSize), e.Size);
            QCOMPARE(m.Text(r, TListModel::colPacked), e.Packed);
            QCOMPARE(m.Text(r, TListModel::colMethod), e.Method);
            QCOMPARE(m.Text(r, TListModel::colCrc), e.Crc);
            QCOMPARE(m.Text(r, TListModel::colPath), e.Path);
            // Numbers are right-aligned and text is left-aligned. The mask drops the vertical part
            // of the alignment before comparing.
            QCOMPARE(m.data(m.index(r, TListModel::colSize), Qt::TextAlignmentRole)
                         .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                     Qt::AlignRight);
            QCOMPARE(m.data(m.index(r, TListModel::colMethod), Qt::TextAlignmentRole)
                         .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                     Qt::AlignLeft);
            // Every row has an icon in its Name column.
            QVERIFY(!m.data(m.index(r, 0), Qt::DecorationRole).value<QIcon>().isNull());
        }
        // The rows follow the archive's order.
        const TArchiveListing listing = ListArchive(archive.toStdString());
        for (int r = 0; r < 3; ++r)
            QCOMPARE(w.Model()->Text(r, 0).toStdString(), listing.Rows[size_t(r)].Name);
    }

    void encryptedZipEntryIsMarked() {
        // One stored entry with the encryption flag: local header, central
        // directory, end record.
        const QByteArray name = "secret.txt";
        // The packed size written below is this buffer's 17 bytes, while the size field says 5.
        const QByteArray data(17, '\x5a');  // 12-byte encryption header + 5 bytes
        auto le16 = [](QByteArray& b, int v) { b.append(char(v & 255)).append(char(v >> 8 & 255)); };
        auto le32 = [&](QByteArray& b, quint32 v) { le16(b, int(v & 0xFFFF)); le16(b, int(v >> 16)); };
        QByteArray zip;
        // The local header comes first; its flags field is 1, the encryption flag, and the method
        // field is 0, stored.
        zip.append("PK\x03\x04", 4);
        le16(zip, 20); le16(zip, 1); le16(zip, 0); le16(zip, 0); le16(zip, 0x21);
        le32(zip, 0x12345678); le32(zip, quint32(data.size())); le32(zip, 5);
        le16(zip, int(name.size())); le16(zip, 0);
        zip.append(name).append(data);
        // The central directory starts where the local part ends. Its offset and its length both
        // go into the end record.
        const int central = int(zip.size());
        zip.append("PK\x01\x02", 4);
        le16(zip, 20); le16(zip, 20); le16(zip, 1); le16(zip, 0); le16(zip, 0); le16(zip, 0x21);
        le32(zip, 0x12345678); le32(zip, quint32(data.size())); le32(zip, 5);
        le16(zip, int(name.size())); le16(zip, 0); le16(zip, 0); le16(zip, 0); le16(zip, 0);
        le32(zip, 0); le32(zip, 0);
        zip.append(name);
        // The central directory's length is measured after its name is appended, so it covers the
        // whole record.
        const int centralSize = int(zip.size()) - central;
        zip.append("PK\x05\x06", 4);
        // The entry counts are 1 and 1, and the comment length written last is 0.
        le16(zip, 0); le16(zip, 0); le16(zip, 1); le16(zip, 1);
        le32(zip, quint32(centralSize)); le32(zip, quint32(central)); le16(zip, 0);
        WriteFile(P("enc.zip"), zip);
        // Listing the file first finds out whether this build reads ZIP at all. If it cannot, the
        // window test below is skipped instead of failed.
        try {
            ListArchive(P("enc.zip").toStdString());
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QString("this build cannot list ZIP: ") + e.what()));
        }
        TFormMain& w = NewWindow();
        w.OpenArchive(P("enc.zip"));
        QCOMPARE(w.Model()->rowCount(), 1);
        // An encrypted entry is marked by " *" after its name. The CRC and size come from the
        // headers, because nothing is decrypted just to list it.
        QCOMPARE(w.Model()->Text(0, TListModel::colName), QString("secret.txt *"));
        QCOMPARE(w.Model()->Text(0, TListModel::colCrc), QString("12345678"));
        QCOMPARE(w.Model()->Text(0, TListModel::colSize), QString("5"));
        // The encryption does not turn Test off, since ZIP entries carry checksums.
        QCOMPARE(w.MenuItemTest->isEnabled(), true);  // ZIP can be tested
    }

    // An encrypted ZIP: the password box comes once for the archive, again
    // after a wrong password, and the entries are written.
    void testAsksForAPassword() {
        // The fixture comes from the test data folder and is copied, so the window works on a file
        // inside this test's own folder.
        QVERIFY(QFile::copy(QString(VUR_TEST_DATA) + "/zip/received/7zz_aes128.zip", P("aes.zip")));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("aes.zip"));
        QCOMPARE(w.Model()->rowCount(), 2);
        Ops->FolderAnswers = {P("out")};
        // Answers are used in order: the wrong password first, so the box must come back for the
        // right one.
        Ops->PasswordAnswers = {QString("nope"), QString("secret")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY2(Ops->Boxes.empty(), Ops->Boxes.empty() ? "" : qPrintable(Ops->Boxes[0].Text));
        // The box is asked for a.txt twice, the second time flagged, and for no other entry. The
        // accepted password therefore serves the rest of the archive, including dir/b.txt checked
        // below.
        const std::vector<std::pair<QString, bool>> asked{{"a.txt", false}, {"a.txt", true}};
        QVERIFY(Ops->PasswordsAsked == asked);
        QCOMPARE(ReadFile(P("out/dir/b.txt")).size(), 9000);
    }

    void testIsOfferedOnlyForArchivesWithChecksums() {
        // A PAK archive: one entry, no CRC.
        QByteArray pak("PACK");
        const QByteArray body = "pak data";
        auto le32 = [](QByteArray& b, quint32 v) {
            for (int i = 0; i < 4; ++i) b.append(char(v >> (8 * i) & 255));
        };
        // The header is 12 bytes: magic, directory offset and directory length. The directory
        // follows the 8-byte body at 12 + 8 = 20 and is one 64-byte record: a 56-byte name, an
        // offset of 12 and a size of 8.
        le32(pak, 12 + quint32(body.size()));
        le32(pak, 64);
        pak.append(body);
        QByteArray entry("maps/e1m1.bsp");
        // The name is padded with zeros to 56 bytes.
        entry.append(QByteArray(56 - entry.size(), '\0'));
        pak.append(entry);
        le32(pak, 12);
        le32(pak, quint32(body.size()));
        WriteFile(P("game.pak"), pak);

        TFormMain& w = NewWindow();
        w.OpenArchive(P("game.pak"));
        QCOMPARE(w.Model()->rowCount(), 1);
        // The Path column is the folder part of "maps/e1m1.bsp", shown with '\'.
        QCOMPARE(w.Model()->Text(0, TListModel::colPath), QString("maps\\"));
        QCOMPARE(w.Model()->Text(0, TListModel::colCrc), QString());
        // The Test action's Tag property is 0 for this archive, and Test stays off in the state
        // below.
        QCOMPARE(w.MenuItemTest->property("Tag").toInt(), 0);
        QCOMPARE(State(w), QString(kReadOnlyOpen));
        Select({"e1m1.bsp"});
        // The popup items are set when the popup is prepared, so this call comes before their
        // state is checked.
        w.ListViewContextPopup();
        QVERIFY(w.MenuItemPOpen->isEnabled());
        QVERIFY(!w.MenuItemPTest->isEnabled());

        // After an entry operation Test keeps following the tag.
        Ops->FolderAnswers = {P("pakout")};
        // With one row selected the entry is extracted flat, straight into pakout.
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(State(w), QString(kReadOnlyOpen));
        QCOMPARE(ReadFile(P("pakout/e1m1.bsp")), body);
    }

    // With nothing selected the entry commands are off, but Select All stays on. Each check calls
    // ListViewContextPopup again, because the items are set there.
    void popupFollowsTheSelection() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        w.ListViewContextPopup();
        for (QAction* a : {w.MenuItemPOpen, w.MenuItemPExtract, w.MenuItemPExtractToDesktop,
                           w.MenuItemPTest})
            QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(w.MenuItemPSelectAll->isEnabled());
        Select({"x2.txt"});
        w.ListViewContextPopup();
        for (QAction* a : {w.MenuItemPOpen, w.MenuItemPExtract, w.MenuItemPExtractToDesktop,
                           w.MenuItemPTest})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        w.MenuItemPSelectAll->trigger();
        QCOMPARE(w.List()->selectionModel()->selectedRows().size(), 3);
    }

    // The count is the position of the last selected row plus one, not the number of rows
    // selected. x1 gives 1, x1 and x2 give 2, and x3 alone gives 3.
    void itemsToProcessFollowsTheLastSelectedRow() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QCOMPARE(w.ItemsToProcess(), size_t(3));  // nothing selected
        Select({"x1.txt"});
        QCOMPARE(w.ItemsToProcess(), size_t(1));
        Select({"x1.txt", "x2.txt"});
        QCOMPARE(w.ItemsToProcess(), size_t(2));
        Select({"x3.txt"});
        QCOMPARE(w.ItemsToProcess(), size_t(3));  // the last row
    }

    // With nothing selected every entry is extracted under its folders, proj and proj/docs.
    void extractWithoutSelectionKeepsFolders() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Ops->FolderAnswers = {P("all")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("all")),
                 (QStringList{"proj/a.txt", "proj/docs/b.txt", "proj/docs/c.txt"}));
        QCOMPARE(ReadFile(P("all/proj/a.txt")), QByteArray("hello\n"));
        QVERIFY(Ops->Boxes.empty());
    }

    // A single selected row is extracted without its folders: b.txt lands in one/, not in
    // one/proj/docs/.
    void extractOneRowIsFlat() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Select({"b.txt"});
        Ops->FolderAnswers = {P("one")};
        QVERIFY(RunOperation(w.MenuItemPExtract));
        QCOMPARE(FilesBelow(P("one")), QStringList{"b.txt"});
        QCOMPARE(ReadFile(P("one/b.txt")), QByteArray(12345, 'b'));
    }

    // Two selected rows keep their folders, even though neither is in the same folder as the
    // other.
    void extractTwoRowsKeepsFolders() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Select({"a.txt", "c.txt"});
        Ops->FolderAnswers = {P("two")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("two")), (QStringList{"proj/a.txt", "proj/docs/c.txt"}));
    }

    // The desktop path comes from Ops, so nothing is written to the real desktop, and no folder
    // dialog is shown.
    void extractToDesktop() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        Ops->Desktop = P("Desktop");
        QDir().mkpath(Ops->Desktop);
        w.OpenArchive(archive);
        Select({"x2.txt"});
        QVERIFY(RunOperation(w.MenuItemPExtractToDesktop));
        QCOMPARE(FilesBelow(P("Desktop")), QStringList{"x2.txt"});
        QVERIFY(Ops->FolderCaptions.isEmpty());
    }

    void overwriteQuestionAnsweredYesAndNo() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        WriteFile(P("dest/x1.txt"), "old 1");
        WriteFile(P("dest/x3.txt"), "old 3");
        // x3 is made read-only to show that Yes replaces even a file the user cannot write.
        QVERIFY(QFile::setPermissions(P("dest/x3.txt"), QFileDevice::ReadOwner));
        // Answers are taken in question order. x2 has no existing file, so it is never asked
        // about.
        Ops->YesNoAnswers = {false, true};  // x1: No, x3: Yes
        Ops->FolderAnswers = {P("dest")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(Ops->Boxes.size(), size_t(2));
        for (const auto& b : Ops->Boxes) {
            QCOMPARE(b.Title, QString("Confirm File Overwrite"));
            QVERIFY(b.YesNo);
            QCOMPARE(b.Icon, TBoxIcon::Warning);
        }
        // The question names the full destination path.
        QCOMPARE(Ops->Boxes[0].Text, P("dest/x1.txt") + " already exists. Overwrite?");
        QCOMPARE(Ops->Boxes[1].Text, P("dest/x3.txt") + " already exists. Overwrite?");
        QCOMPARE(ReadFile(P("dest/x1.txt")), QByteArray("old 1"));  // No keeps it
        QCOMPARE(ReadFile(P("dest/x2.txt")), QByteArray("two"));
        QCOMPARE(ReadFile(P("dest/x3.txt")), QByteArray("three"));  // Yes replaces a read-only file
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

    // A failed extract closes the window with an Error box and leaves no partial file behind.
    void failedExtractClosesTheWindowAndLeavesNoPartialFile() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        // A folder with something in it stands where x2.txt must go.
        WriteFile(P("dest/x2.txt/keep"), "k");
        Ops->YesNoAnswers = {true};
        Ops->FolderAnswers = {P("dest")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY(w.IsClosed());
        QCOMPARE(Ops->Titles().last(), QString("Error"));
        QVERIFY2(Ops->Boxes.back().Text.startsWith("Cannot create "),
                 qPrintable(Ops->Boxes.back().Text));
        // Only x1.txt, written before the failure, and the folder that was already there remain.
        // Neither x2.txt nor x3.txt leaves a file.
        QCOMPARE(FilesBelow(P("dest")), (QStringList{"x1.txt", "x2.txt/keep"}));
    }

    // An add that cannot write closes the window with an error and leaves no pending archive.
    void failedAddClosesTheWindowAndDeletesTheNewArchive() {
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {P("sub/new.vur")};
        QDir().mkpath(P("sub"));
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("sub/new.vur")));
        Ops->FilesAnswer = MakeFiles(P("in"), {{"f.txt", "f"}});
        // The archive's folder goes away under the window: the add cannot write.
        QVERIFY(QDir(P("sub")).removeRecursively());
        QVERIFY(RunOperation(w.MenuItemAddFiles));
        QCOMPARE(Ops->Titles(), QStringList{"Error"});
        // The error text ends with the system's message for the missing folder.
        QCOMPARE(Ops->Boxes[0].Text, "Cannot create " + P("sub/new.vur") + ": No such file or directory");
        QVERIFY(w.IsClosed());
        QVERIFY(w.PendingFile().empty());
        // Nothing creates the removed folder again.
        QVERIFY(!QFileInfo::exists(P("sub")));
    }

    // A missing file gives one warning, and the add goes on with the files that exist.
    void warningDuringAddIsShownAndTheRestIsAdded() {
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {P("w.vur")};
        w.MenuItemNew->trigger();
        Ops->FilesAnswer = MakeFiles(P("in"), {{"ok.txt", "ok"}});
        // Put first, so the warning comes before ok.txt is added.
        Ops->FilesAnswer.prepend(P("in/missing.txt"));
        QVERIFY(RunOperation(w.MenuItemAddFiles));
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        QCOMPARE(Ops->Boxes[0].Text, "Cannot open " + P("in/missing.txt") + ": No such file or directory");
        QCOMPARE(w.Model()->rowCount(), 1);
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

    void cancelledExtractKeepsTheWindowAsBefore() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        WriteFile(P("dest/x1.txt"), "old 1");
        Ops->FolderAnswers = {P("dest")};
        // The user presses Esc while the question is up, then answers No.
        Ops->OnBox = [&](const TBoxShown&) { w.ActionCancel->trigger(); };
        // The question still needs an answer after the cancel. No keeps the old x1.txt, and the
        // cancel stops x2 and x3.
        Ops->YesNoAnswers = {false};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY(!w.IsClosed());
        QCOMPARE(Ops->Titles(), QStringList{"Confirm File Overwrite"});
        QCOMPARE(FilesBelow(P("dest")), QStringList{"x1.txt"});
        QCOMPARE(ReadFile(P("dest/x1.txt")), QByteArray("old 1"));
        QCOMPARE(State(w), QString(kArchiveOpen));
        QCOMPARE(w.StatusText(), QString());
        QCOMPARE(w.Operation(), opIdle);
        // Esc does nothing once the window is idle.
        QVERIFY(!w.ActionCancel->isEnabled());
    }

    // Esc is pressed at the warning about missing.txt. The new archive stays empty and pending,
    // with no entry for a.txt or b.txt.
    void cancelledAddReturnsToTheNewArchive() {
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {P("c.vur")};
        w.MenuItemNew->trigger();
        Ops->FilesAnswer = MakeFiles(P("in"), {{"a.txt", "a"}, {"b.txt", "b"}});
        Ops->FilesAnswer.prepend(P("in/missing.txt"));
        Ops->OnBox = [&](const TBoxShown&) { w.ActionCancel->trigger(); };
        QVERIFY(RunOperation(w.MenuItemAddFiles));
        QVERIFY(!w.IsClosed());
        QCOMPARE(State(w), QString(kNewArchive));
        QCOMPARE(QString::fromStdString(w.PendingFile()), P("c.vur"));
        QCOMPARE(ReadFile(P("c.vur")).size(), 0);  // still the empty new archive
        // No temporary or partial file is left beside the archive.
        QCOMPARE(FilesBelow(Dir->path()), (QStringList{"c.vur", "in/a.txt", "in/b.txt"}));
        w.MenuItemClose->trigger();
        QVERIFY(!QFile::exists(P("c.vur")));
    }

    // The window is closed while the worker waits on a question. It counts as closed only once the
    // worker has finished, so Busy is false and x3 is never extracted.
    void closingDuringAnOperationWaitsForTheWorker() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        WriteFile(P("dest/x1.txt"), "old 1");
        Ops->FolderAnswers = {P("dest")};
        Ops->OnBox = [&](const TBoxShown&) { w.close(); };  // Exit while the question is up
        Ops->YesNoAnswers = {true};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY(w.IsClosed());
        QVERIFY(!w.Busy());
        QCOMPARE(Ops->Titles(), QStringList{"Confirm File Overwrite"});
        QVERIFY(!FilesBelow(P("dest")).contains("x3.txt"));
    }

    void openEntryUsesThePrivateFolderAndFallsBack() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);

        // Enter and Open with nothing selected do nothing.
        QTest::keyClick(w.List(), Qt::Key_Return);
        w.MenuItemPOpen->trigger();
        QVERIFY(!w.Busy());
        // No private folder exists until an entry is actually opened.
        QVERIFY(w.TempDir().empty());

        Select({"c.txt", "a.txt"});
        QVERIFY(RunOperation(w.MenuItemPOpen));
        const QString temp = QString::fromStdString(w.TempDir());
        // The private folder's name starts with VUR.TMP, and only its owner may read, write or
        // enter it (0700).
        QVERIFY(QFileInfo(temp).fileName().startsWith("VUR.TMP"));
        struct stat st;
        QCOMPARE(::stat(temp.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Both rows are extracted with their folders; the first selected row
        // (in list order) is opened.
        QCOMPARE(FilesBelow(temp), (QStringList{"proj/a.txt", "proj/docs/c.txt"}));
        // Which selected row comes first depends on the list order, so the expected path is chosen
        // from the rows' positions.
        const QString first = RowOf("a.txt") < RowOf("c.txt") ? "/proj/a.txt" : "/proj/docs/c.txt";
        QCOMPARE(Ops->OpenedWithDefault, QStringList{temp + first});

        // Replaced without a question; the desktop fails, the editor is used.
        WriteFile(temp + "/proj/a.txt", "changed");
        // The desktop's opener now fails, so the text editor is used instead. The changed copy is
        // first replaced by the archive's version without asking.
        Ops->DefaultOpenWorks = false;
        Select({"a.txt"});
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        // Enter in the list opens the selected entry just as Open does.
        QTest::keyClick(w.List(), Qt::Key_Return);
        QVERIFY(ended.wait(60000));
        QCOMPARE(ReadFile(temp + "/proj/a.txt"), QByteArray("hello\n"));
        QCOMPARE(Ops->OpenedWithEditor, QStringList{temp + "/proj/a.txt"});
        QVERIFY(Ops->Boxes.empty());

        // No editor either: a warning names what is missing.
        Ops->EditorWorks = false;
        QVERIFY(RunOperation(w.MenuItemPOpen));
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        // The warning names the editor that could not be found.
        QCOMPARE(Ops->Boxes[0].Text, QString("Cannot find ") + kTextEditorName);

        // Closing the window removes the private folder and everything extracted into it.
        w.close();
        QVERIFY(!QFileInfo::exists(temp));
    }

    // TMPDIR points at a folder that does not exist, so no private folder can be made. The window
    // warns, starts no worker and stays open.
    void openEntryWithoutAPrivateFolderWarnsAndExtractsNothing() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Select({"x1.txt"});
        // saved is null when TMPDIR was unset, so afterwards it is unset again instead of being
        // set to an empty value.
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", P("no/such/folder").toUtf8());
        // The failure happens before any worker starts, so the checks can follow the trigger
        // directly.
        w.MenuItemPOpen->trigger();
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
        QVERIFY(!w.Busy());
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        QVERIFY(Ops->Boxes[0].Text.startsWith("Cannot create " + P("no/such/folder/VUR.TMP")));
        QVERIFY(!w.IsClosed());
        QCOMPARE(State(w), QString(kArchiveOpen));
        QVERIFY(Ops->OpenedWithDefault.isEmpty());
    }

    // Each failed opening closes its window, so every case gets a fresh window.
    void openingErrorsCloseTheWindow() {
        WriteFile(P("junk.bin"), QByteArray(100, 'q'));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("junk.bin"));
        QCOMPARE(Ops->Titles(), QStringList{"Error"});
        QCOMPARE(Ops->Boxes[0].Text, QString("The archive is in unknown format"));
        QVERIFY(w.IsClosed());

        // NewWindow also replaces Ops, so each case reads its box at index 0.
        TFormMain& w2 = NewWindow();
        w2.OpenArchive(P("nothing-here.vur"));
        QCOMPARE(Ops->Boxes.at(0).Text, "Cannot open " + P("nothing-here.vur") + ": No such file or directory");
        QVERIFY(w2.IsClosed());

        TFormMain& w3 = NewWindow();
        Ops->NewArchiveAnswers = {P("no/such/folder/x.vur")};
        w3.MenuItemNew->trigger();
        QCOMPARE(Ops->Boxes.at(0).Text, "Cannot create " + P("no/such/folder/x.vur") + ": No such file or directory");
        QVERIFY(w3.IsClosed());
    }

    // Only the first argument is opened. The second names no existing file, yet no box appears, so
    // it is never read.
    void commandLineOpensTheFirstArgumentOnly() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow({archive, P("ignored.vur")});
        // Opening from the command line happens after construction, so QTRY_COMPARE polls until
        // the rows appear.
        QTRY_COMPARE(w.Model()->rowCount(), 3);
        QCOMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        QVERIFY(Ops->Boxes.empty());
    }

    void dropOpensTheFirstPathAndAFolderStartsANewArchive() {
        const QString archive = FlatArchive();
        // The same archive behind a program stub: opened, never changed.
        const QString sfx = P("flat.exe");
        // A 512-byte stub ("MZ" and 510 filler bytes) comes before the archive. The window still
        // finds the archive and lists its three entries.
        WriteFile(sfx, QByteArray("MZ") + QByteArray(510, '\x90') + ReadFile(archive));
        TFormMain& w = NewWindow();
        auto drop = [&](const QStringList& paths) { w.FilesDropped(paths); };
        // Only the first dropped path is opened.
        drop({sfx, P("ignored.vur")});
        QTRY_COMPARE(w.Model()->rowCount(), 3);
        QVERIFY(Ops->Boxes.empty());

        // A folder: the proposed archive is the folder's path + ".vur";
        // cancelling leaves the open archive as it was.
        MakeFiles(P("data/photos"), {{"p1.jpg", "1"}, {"sub/p2.jpg", "2"}});
        // With flat.exe open, a dropped folder asks for a new archive name. No answer is queued,
        // so that dialog is cancelled.
        drop({P("data/photos")});
        QTRY_COMPARE(Ops->ProposedNewArchives.size(), 1);
        QCOMPARE(Ops->ProposedNewArchives[0], P("data/photos.vur"));
        QCOMPARE(w.Model()->rowCount(), 3);
        // flat.exe stays open, because a folder is not added to an archive VUR only reads.
        QCOMPARE(w.windowTitle(), QString("flat.exe - VUR"));

        // Dropped on an archive VUR writes, a folder is added to it instead.
        w.MenuItemCloseClick();
        drop({archive});
        QTRY_COMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        {
            QSignalSpy added(&w, &TFormMain::OperationEnded);
            // flat.vur is written by VUR, so the folder is added to it without a new-archive
            // question, and its two files join the three entries.
            drop({P("data/photos")});
            QVERIFY(added.wait(60000));
        }
        QCOMPARE(Ops->ProposedNewArchives.size(), 1);
        // 3 + 2 = 5 rows.
        QCOMPARE(w.Model()->rowCount(), 5);
        QCOMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        QCOMPARE(w.StatusText(), QString("Added 2 files to flat.vur"));
        w.MenuItemCloseClick();

        // With nothing open the drop proposes data/photos.vur, and this answer accepts it. The
        // files are then stored under photos\.
        Ops->NewArchiveAnswers = {P("data/photos.vur")};
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        drop({P("data/photos")});
        QVERIFY(ended.wait(60000));
        QCOMPARE(w.windowTitle(), QString("photos.vur - VUR"));
        QCOMPARE(w.Model()->rowCount(), 2);
        for (int r = 0; r < 2; ++r)
            QVERIFY(w.Model()->Text(r, TListModel::colPath).startsWith("photos\\"));
        QCOMPARE(State(w), QString(kArchiveOpen));
        QVERIFY(w.PendingFile().empty());
    }

    // "replace" in New: the old archive stays whole until an add completes,
    // whichever way the window is left before that.
    void replaceNeverDamagesTheOldArchive_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("failure") << "failure";
        QTest::newRow("close") << "close";
        QTest::newRow("closing the window") << "window";
        QTest::newRow("folder argument, cancel") << "folder";
        QTest::newRow("completed add replaces it") << "complete";
    }

    // victim is the existing archive the user picks in New. Each way checks that its bytes stay
    // unchanged until an add completes.
    void replaceNeverDamagesTheOldArchive() {
        QFETCH(QString, way);
        const QString victim = FlatArchive();
        QVERIFY(!victim.isEmpty());
        const QByteArray before = ReadFile(victim);
        QVERIFY(before.size() > 0);
        // The files present before the test starts, used at the end to show nothing was left
        // behind.
        const QStringList filesBefore = FilesBelow(Dir->path());
        const QStringList in = MakeFiles(P("in"), {{"new.txt", "new"}});
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {victim};
        if (way == "folder") {
            // A folder argument proposes the archive in the save dialog.
            QSignalSpy ended(&w, &TFormMain::OperationEnded);
            Ops->OnBox = [&](const TBoxShown&) { w.ActionCancel->trigger(); };
            MakeFiles(P("in"), {{"sub/x.txt", "x"}});
            // Not a file: left out with a warning, at which the user cancels.
            QVERIFY(::mkfifo(P("in/fifo").toLocal8Bit().constData(), 0600) == 0);
            // Opening a folder path proposes a new archive for it, and victim is the queued
            // answer. The fifo causes a warning during the add, and the cancel happens there.
            w.OpenArchive(P("in"));
            // Either the add ended or it never started; in both cases victim must be whole.
            QVERIFY(ended.wait(60000) || !w.Busy());
            QCOMPARE(ReadFile(victim), before);
            w.MenuItemClose->trigger();
            QCOMPARE(ReadFile(victim), before);
            return;
        }
        w.MenuItemNew->trigger();
        QCOMPARE(ReadFile(victim), before);  // answering "replace" truncates nothing
        // Answering "replace" does not make the old file pending, so Close cannot delete it.
        QVERIFY(w.PendingFile().empty());
        QCOMPARE(State(w), QString(kNewArchive));

        if (way == "cancel") {
            Ops->FilesAnswer = QStringList{P("in/missing.txt")} + in;
            Ops->OnBox = [&](const TBoxShown&) { w.ActionCancel->trigger(); };
            QVERIFY(RunOperation(w.MenuItemAddFiles));
            QCOMPARE(State(w), QString(kNewArchive));
            QCOMPARE(ReadFile(victim), before);
            w.MenuItemClose->trigger();
        } else if (way == "failure") {
            // A file whose size promises more than it gives fails the add.
            const QString shrinking = "/sys/devices/system/cpu/online";
            // Skipped where the file reads at least as long as its reported size, because then the
            // add would not fail.
            if (QFileInfo(shrinking).size() <= ReadFile(shrinking).size())
                QSKIP("no file here that reads shorter than its size");
            Ops->FilesAnswer = QStringList{shrinking};
            QVERIFY(RunOperation(w.MenuItemAddFiles));
            QCOMPARE(Ops->Titles(), QStringList{"Error"});
            QVERIFY(w.IsClosed());
        } else if (way == "close") {
            w.MenuItemClose->trigger();
        } else if (way == "window") {
            Ops->FilesAnswer = QStringList{P("in/missing.txt")} + in;
            Ops->OnBox = [&](const TBoxShown&) { w.close(); };
            QVERIFY(RunOperation(w.MenuItemAddFiles));
            QVERIFY(w.IsClosed());
        } else if (way == "complete") {
            Ops->FilesAnswer = in;
            QVERIFY(RunOperation(w.MenuItemAddFiles));
            QCOMPARE(ShownNames(), QStringList{"new.txt"});
            QVERIFY(ReadFile(victim) != before);
            return;
        }
        QCOMPARE(ReadFile(victim), before);
        // Nothing else is left behind beside it.
        QStringList now = FilesBelow(Dir->path());
        // The input files were made by the test itself; everything else must match the list taken
        // before.
        now.removeIf([](const QString& f) { return f.startsWith("in/"); });
        QCOMPARE(now, filesBefore);
    }

    void headerClicksSortAndTheWorkerKeepsArchiveOrder() {
        const QStringList files = MakeFiles(
            P("s"), {{"file10.txt", "ten bytes!"}, {"File1.txt", "1"}, {"file2.txt", "22"}});
        QVERIFY(MakeArchive(P("s.vur"), files));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("s.vur"));
        // The archive order is the order the files were added in.
        const QStringList archiveOrder{"file10.txt", "File1.txt", "file2.txt"};
        QCOMPARE(ShownNames(), archiveOrder);  // the initial order
        QVERIFY(!w.List()->header()->isSortIndicatorShown());

        const struct {
            int Column;
            QStringList Order;
        } clicks[] = {
            {TListModel::colName, {"File1.txt", "file2.txt", "file10.txt"}},  // naturally
            {TListModel::colName, {"file10.txt", "file2.txt", "File1.txt"}},  // reversed
            {TListModel::colSize, {"File1.txt", "file2.txt", "file10.txt"}},  // as numbers
            {TListModel::colSize, {"file10.txt", "file2.txt", "File1.txt"}},
        };
        // Each click on a header toggles the order: the first click sorts ascending, the second
        // descending. Names compare naturally and ignore case, so File1 < file2 < file10. Sizes
        // are 1, 2 and 10 bytes and sort as numbers.
        for (const auto& c : clicks) {
            w.HeaderClick(c.Column);
            QCOMPARE(ShownNames(), c.Order);
            QVERIFY(w.List()->header()->isSortIndicatorShown());
        }

        // A selection made in the sorted view survives another sort and
        // reaches the worker as entries in archive order.
        Select({"File1.txt", "file10.txt"});
        // The selection follows the entries, not row positions, so sorting again keeps the same
        // two entries selected.
        w.HeaderClick(TListModel::colName);
        QCOMPARE(w.List()->selectionModel()->selectedRows().size(), 2);
        // The flags are in archive order: file10.txt (first) and File1.txt (second) are selected,
        // file2.txt is not.
        QCOMPARE(w.SelectedFlags(), (std::vector<bool>{true, true, false}));
        // The last selected entry in archive order is the second of three, so the count is 2.
        QCOMPARE(w.ItemsToProcess(), size_t(2));
        Ops->FolderAnswers = {P("out")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("out")), (QStringList{"File1.txt", "file10.txt"}));
        QCOMPARE(ReadFile(P("out/file10.txt")), QByteArray("ten bytes!"));

        // One selected row in a sorted view is still extracted flat and right.
        Select({"file2.txt"});
        // A single row is extracted flat even though its position in the sorted view differs from
        // its archive position.
        Ops->FolderAnswers = {P("one")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("one")), QStringList{"file2.txt"});
        QCOMPARE(ReadFile(P("one/file2.txt")), QByteArray("22"));

        // A newly opened archive starts in its own order again.
        w.OpenArchive(P("s.vur"));
        // Opening again resets the sort, and the rows are back in archive order.
        QCOMPARE(ShownNames(), archiveOrder);
    }

    void naturalOrderOfNames_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("numbers as numbers") << "a9" << "a10" << -1;
        // 007 and 8 compare as the numbers 7 and 8, so the leading zeros do not make a007 sort
        // last.
        QTest::newRow("leading zeros") << "a007" << "a8" << -1;
        QTest::newRow("case ignored") << "B" << "a" << 1;
        // The names are equal when case is ignored, so case decides: lowercase a sorts after
        // uppercase A.
        QTest::newRow("case breaks ties") << "a" << "A" << 1;
        QTest::newRow("prefix first") << "ab" << "abc" << -1;
        QTest::newRow("equal") << "x1" << "x1" << 0;
    }

    // Both orders are checked, so swapping the arguments must negate the result and equal names
    // give 0.
    void naturalOrderOfNames() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(NaturalCompare(a.toStdString(), b.toStdString()), order);
        QCOMPARE(NaturalCompare(b.toStdString(), a.toStdString()), -order);
    }

    void filterNarrowsTheRowsAndCommandsTakeTheShownOnes() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        // The tool bar is visible whenever the window is.
        QVERIFY(w.ToolBar->isVisible() || !w.isVisible());
        QCOMPARE(w.ActionFilter->shortcut(), QKeySequence("Ctrl+F"));
        // Keyboard focus goes to the field only in an active window, hence setActiveWindow and the
        // polling check.
        QApplication::setActiveWindow(&w);
        w.ActionFilter->trigger();
        QTRY_VERIFY(w.FilterEdit->hasFocus());

        QTest::keyClicks(w.FilterEdit, "DOCS");  // narrows as one types, any case
        QCOMPARE(ShownNames(), (QStringList{"b.txt", "c.txt"}));
        // The summary says how many of the entries are shown while the filter is active.
        QVERIFY2(w.SummaryText().startsWith("Filter: 2 of 3 entries shown"), qPrintable(w.SummaryText()));
        QVERIFY(w.SummaryText().contains("commands apply to the shown entries"));

        // Without a selection Extract takes the shown rows, with their folders.
        Ops->FolderAnswers = {P("shown")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("shown")), (QStringList{"proj/docs/b.txt", "proj/docs/c.txt"}));

        // A path typed with '/' finds the entries of that folder too.
        w.FilterEdit->setText("proj/docs/c");
        QCOMPARE(ShownNames(), QStringList{"c.txt"});
        // Nothing shown: the commands have nothing to work on.
        w.FilterEdit->setText("no such name");
        QCOMPARE(w.Model()->rowCount(), 0);
        Ops->FolderAnswers = {P("none")};
        // With no rows shown, Extract starts no worker and the status line says why.
        w.MenuItemExtract->trigger();
        QVERIFY(!w.Busy());
        // The folder answer is never used, so the folder is missing or empty.
        QVERIFY(!QFileInfo::exists(P("none")) || FilesBelow(P("none")).isEmpty());
        QCOMPARE(w.StatusText(), QString("No entries are shown"));

        // Esc in the field shows every entry again.
        QTest::keyClick(w.FilterEdit, Qt::Key_Escape);
        QCOMPARE(w.Model()->rowCount(), 3);
        // Esc shows every entry again, and the summary drops its filter wording.
        QCOMPARE(w.SummaryText().left(10), QString("3 entries,"));
    }

    void toolBarCarriesTheMenusOwnActions() {
        TFormMain& w = NewWindow();
        QVERIFY(w.ToolBar);
        const QList<QAction*> actions = w.ToolBar->actions();
        // These are the menus' own QAction objects, so the tool bar and the menus share one
        // enabled state.
        for (QAction* a : {w.MenuItemNew, w.MenuItemOpen, w.MenuItemAddFolder, w.MenuItemAddFiles,
                           w.MenuItemExtract, w.MenuItemTest}) {
            QVERIFY2(actions.contains(a), qPrintable(a->objectName()));
            QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
        }
        // It follows the window's states with the menus.
        QVERIFY(w.MenuItemNew->isEnabled() && !w.MenuItemExtract->isEnabled());
        // Menus open with Alt and their letter.
        QStringList titles;
        // '&' marks the letter used with Alt.
        for (QAction* m : w.menuBar()->actions()) titles << m->text();
        QCOMPARE(titles, (QStringList{"&File", "&Commands", "&Options", "&Help"}));
    }

    // Shortcuts work only in an active window. Ctrl+W closes the archive but keeps the window, and
    // Ctrl+Q closes the window.
    void quitAndCloseKeys() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(State(w), QString(kNothingOpen));
        QVERIFY(!w.IsClosed());
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(w.IsClosed());
    }

    // Del deletes from the list only: in the filter field it edits the text.
    void delKeyAsksOnlyInTheList() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.FilterEdit->setFocus();
        w.FilterEdit->setText("txt");
        // home(false) moves the cursor to the start without selecting anything, so Del removes the
        // first character and "txt" becomes "xt".
        w.FilterEdit->home(false);
        Select({"x2.txt"});
        QVERIFY(w.MenuItemDelete->isEnabled());
        // Delete is on and a row is selected, yet Del in the field asks nothing.
        QTest::keyClick(w.FilterEdit, Qt::Key_Delete);
        QCOMPARE(w.FilterEdit->text(), QString("xt"));
        QVERIFY(Ops->Boxes.empty());
        w.List()->setFocus();
        Select({"x2.txt"});
        Ops->YesNoAnswers = {false};
        // Del in the list asks first, and No keeps all three rows.
        QTest::keyClick(w.List(), Qt::Key_Delete);
        QCOMPARE(Ops->Titles(), QStringList{"Confirm Delete"});
        QCOMPARE(w.Model()->rowCount(), 3);
    }

    void windowSizeAndColumnWidthsAreRemembered() {
        TFormMain& w = NewWindow();
        const QSize first = w.size();
        w.resize(700, 450);
        w.List()->setColumnWidth(TListModel::colName, 321);
        w.List()->setColumnWidth(TListModel::colPath, 77);
        // Closing saves the size and column widths in the settings kept under this run's
        // XDG_CONFIG_HOME.
        w.close();
        TFormMain& again = NewWindow();
        QCOMPARE(again.size(), QSize(700, 450));
        QCOMPARE(again.List()->columnWidth(TListModel::colName), 321);
        QCOMPARE(again.List()->columnWidth(TListModel::colPath), 77);
        // A column that was not resized keeps its default width of 90.
        QCOMPARE(again.List()->columnWidth(TListModel::colSize), 90);
        again.close();
        // With the settings cleared, a new window gets the first window's default size again.
        QSettings("vur", "window").clear();
        QCOMPARE(NewWindow().size(), first);
    }

    void statusSummarisesAndReportsTheExtract() {
        const QString archive = FlatArchive();  // 3 + 3 + 5 bytes
        TFormMain& w = NewWindow();
        QCOMPARE(w.SummaryText(), QString());
        w.OpenArchive(archive);
        // 3 + 3 + 5 = 11 bytes. The data is stored, so the packed size equals the size, 100%.
        QCOMPARE(w.SummaryText(), QString("3 entries, 11 bytes, packed 11 (100%)"));
        Select({"x3.txt"});
        // With a selection the summary counts only the selected rows, here x3.txt's 5 bytes.
        QCOMPARE(w.SummaryText(), QString("1 of 3 entries selected, 5 bytes, packed 5 (100%)"));
        w.List()->clearSelection();

        // Progress names the entries done of those to do while it runs.
        WriteFile(P("dest/x3.txt"), "old");
        QString during;
        // The question about x3 comes after x1 and x2 are done, so the progress text at that
        // moment ends in "2 of 3".
        Ops->OnBox = [&](const TBoxShown&) { during = w.ProgressText(); };
        Ops->YesNoAnswers = {true};
        Ops->FolderAnswers = {P("dest")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY2(during.contains("%") && during.endsWith("2 of 3"), qPrintable(during));
        QCOMPARE(w.StatusText(), "Extracted 3 files to " + P("dest"));
        // The last extract's folder is kept, so Open Folder can show it.
        QCOMPARE(w.ExtractedFolder(), P("dest"));
        w.ActionOpenFolder->trigger();
        QCOMPARE(Ops->OpenedFolders, QStringList{P("dest")});
        // Once the extract has finished, the progress text no longer counts entries.
        QVERIFY(!w.ProgressText().contains("of"));
    }

    // CancelOverwrite makes the question return Cancel instead of Yes or No, which stops the whole
    // extract at x1's question.
    void cancelInTheOverwriteQuestionStopsTheWholeOperation() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        WriteFile(P("dest/x1.txt"), "old 1");
        Ops->CancelOverwrite = true;
        Ops->FolderAnswers = {P("dest")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(Ops->Titles(), QStringList{"Confirm File Overwrite"});
        QCOMPARE(FilesBelow(P("dest")), QStringList{"x1.txt"});  // x2, x3 not extracted
        QCOMPARE(ReadFile(P("dest/x1.txt")), QByteArray("old 1"));
        QVERIFY(!w.IsClosed());
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

    // Esc is pressed right after the start, and the worker may finish before it sees the cancel.
    // Either no box or the normal Test Finished box is accepted, but never an error.
    void cancelledTestKeepsTheWindow() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        w.MenuItemTest->trigger();
        QVERIFY(w.Busy());
        w.ActionCancel->trigger();  // Esc at once
        QVERIFY(ended.wait(60000));
        QVERIFY(!w.IsClosed());
        QVERIFY2(Ops->Boxes.empty() || Ops->Titles() == QStringList{"Test Finished"},
                 qPrintable(Ops->Titles().join(",") + ": " + (Ops->Boxes.empty() ? QString() : Ops->Boxes[0].Text)));
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

    void dragOutExtractsOnlyWhenDropped() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        // Dragging rows out of the list is enabled.
        QVERIFY(w.List()->dragEnabled());
        Select({"a.txt", "c.txt"});
        const QModelIndexList rows = w.List()->selectionModel()->selectedIndexes();

        // A drag that is cancelled never asks for the files.
        delete w.Model()->mimeData(rows);
        QVERIFY(w.TempDir().empty() || FilesBelow(QString::fromStdString(w.TempDir())).isEmpty());

        std::unique_ptr<QMimeData> drag(w.Model()->mimeData(rows));
        QVERIFY(drag);
        QVERIFY(drag->hasUrls());
        // Making the mime data alone extracts nothing; the files are written only when the URLs
        // are read.
        QVERIFY(w.TempDir().empty() || FilesBelow(QString::fromStdString(w.TempDir())).isEmpty());
        const QList<QUrl> urls = drag->urls();  // the drop target asks
        QCOMPARE(urls.size(), 2);
        QStringList contents;
        for (const QUrl& u : urls) {
            QVERIFY(u.isLocalFile());
            QVERIFY(u.toLocalFile().startsWith(QString::fromStdString(w.TempDir()) + "/"));
            contents << QFileInfo(u.toLocalFile()).fileName() + "=" + ReadFile(u.toLocalFile());
        }
        contents.sort();
        QCOMPARE(contents, (QStringList{"a.txt=hello\n", "c.txt=c"}));
        QVERIFY(drag->data("text/uri-list").startsWith("file:///"));
        // Reading the uri-list data again does not extract again: two files for two rows.
        QCOMPARE(FilesBelow(QString::fromStdString(w.TempDir())).size(), 2);  // asked once
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

    void namesAreShownEscapedAndBoxesStaySmall() {
        // A name with a line break and an escape sequence, and a long one.
        const QString evil = "two\nlines\x1b[2J.txt";
        const QString longName = QString(250, 'n') + ".txt";
        const QStringList files = MakeFiles(P("e"), {{evil, "1"}, {longName, "2"}});
        QVERIFY(MakeArchive(P("e.vur"), files));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("e.vur"));
        // Control characters are shown as <U+XXXX> with four hex digits, and the printable rest of
        // the escape sequence is kept.
        QCOMPARE(w.Model()->Text(0, TListModel::colName),
                 QString("two<U+000A>lines<U+001B>[2J.txt"));
        // The overwrite question shows the name escaped and the long path shortened.
        QString deep = P("d");
        while (deep.size() < 400) deep += "/deeper-folder";
        WriteFile(deep + "/" + evil, "old");
        WriteFile(deep + "/" + longName, "old");
        Ops->YesNoAnswers = {false, false};
        Ops->FolderAnswers = {deep};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(Ops->Boxes.size(), size_t(2));
        for (const TBoxShown& b : Ops->Boxes) {
            // No box is longer than kMaxShownChars, and none contains a control character (below
            // 32, or 127).
            QVERIFY2(b.Text.size() <= kMaxShownChars, qPrintable(b.Text));
            QVERIFY(b.Text.endsWith(" already exists. Overwrite?"));
            for (const QChar c : b.Text) QVERIFY(c.unicode() >= 32 && c.unicode() != 127);
        }
        QVERIFY(Ops->Boxes[0].Text.contains("two<U+000A>lines<U+001B>[2J.txt"));
        // The long name's path is shortened in the middle, where "..." marks the cut.
        QVERIFY(Ops->Boxes[1].Text.contains("..."));

        // Not an archive, but "PK" 03 04 with a huge name full of line breaks
        // inside: whatever it gives, no box grows beyond its bound.
        QByteArray junk(100, 'j');
        // The four signature bytes come after 100 filler bytes, so a reader that searches for a
        // header finds one inside junk.
        junk.append("PK\x03\x04", 4);
        junk.append(QByteArray("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22));
        junk.append(char(0x60)).append(char(0xEA)).append("\0\0", 2);  // name length 60000
        junk.append(QByteArray(60000, '\n'));
        junk.append(QByteArray(100, 'z'));
        WriteFile(P("junk.dat"), junk);
        TFormMain& w2 = NewWindow();
        w2.OpenArchive(P("junk.dat"));
        // Whatever the window reports, an error box or rows, every text stays bounded and on one
        // line.
        for (const TBoxShown& b : Ops->Boxes) {
            QVERIFY2(b.Text.size() <= kMaxShownChars, qPrintable(b.Text.left(400)));
            QVERIFY(!b.Text.contains('\n'));
        }
        for (int r = 0; r < w2.Model()->rowCount(); ++r)
            QVERIFY(!w2.Model()->Text(r, TListModel::colName).contains('\n'));
    }

    void shortenedTextsKeepBothEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("shown");
        QTest::newRow("short stays") << "abc" << 10 << "abc";
        QTest::newRow("exact stays") << "abcdefghij" << 10 << "abcdefghij";
        // From 12 characters with a limit of 10, 7 remain beside the "...": the first 4 and the
        // last 3.
        QTest::newRow("middle goes") << "abcdefghijkl" << 10 << "abcd...jkl";
        // There are 11 code units with a limit of 9, so 6 remain beside the "...", 3 at each end.
        // The surrogate pair lies wholly in the dropped middle.
        QTest::newRow("pairs kept whole") << QString("abc") + QChar(0xD83D) + QChar(0xDE00) + "defghi" << 9
                                          << QString("abc...ghi");
    }

    void shortenedTextsKeepBothEnds() {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, shown);
        QCOMPARE(ElideMiddle(text, max), shown);
    }

    // Memory the listed rows and the view take per entry beyond the names.
    void listRowsStayCompact() {
        // 200000 entries make the per-entry overhead large enough to measure, well above the noise
        // of other allocations.
        constexpr int kEntries = 200000;
        size_t names = 0;
        TListModel model;
        QTreeView view;
        view.setUniformRowHeights(true);
        view.setModel(&model);
        // mallinfo2().uordblks is the heap space in use. Its growth after filling the model and
        // laying out the view, less the bytes of the full names, is the per-entry overhead.
        const size_t before = mallinfo2().uordblks;
        {
            // All rows are added between BeginRows and EndRows as one batch.
            model.BeginRows();
            for (int i = 0; i < kEntries; ++i) {
                TListRow r;
                // 1000 files per folder, so the folders run from 0 to 199.
                r.Path = "folder" + std::to_string(i / 1000) + "\\";
                r.Name = "file" + std::to_string(i) + ".txt";
                r.FullName = r.Path + r.Name;
                r.Size = i;
                r.Packed = i / 2;
                r.Method = i % 2 ? "PPMd" : "Store";
                r.Crc = "0123ABCD";
                // Only the full names are subtracted. Path and Name, stored beside them, count
                // toward the overhead.
                names += r.FullName.size();
                model.AddRow(r);
            }
            model.EndRows();
        }
        view.resize(400, 300);
        view.doItemsLayout();
        // Selecting every row is part of what is measured, so the view's selection memory counts
        // too.
        view.selectAll();
        const double perEntry = (double(mallinfo2().uordblks) - double(before) - double(names)) / kEntries;
        qInfo("list rows: %.1f bytes per entry beyond the names (model %.1f)", perEntry,
              double(model.BytesBeyondNames()) / kEntries);
        QVERIFY2(perEntry < 150, qPrintable(QString::number(perEntry)));
        QCOMPARE(model.rowCount(), kEntries);
        QCOMPARE(model.Text(kEntries - 1, TListModel::colPath), QString("folder199\\"));
        // Descending by name puts file199999.txt first, because the numbers inside the names are
        // compared as numbers.
        model.sort(TListModel::colName, Qt::DescendingOrder);
        QCOMPARE(model.Text(0, TListModel::colName), QString("file199999.txt"));
    }

    // The data is binary, not text. With the default opener failing, the editor fallback refuses
    // it and the warning names the file.
    void openEntryGivesOnlyTextToAnEditor() {
        const QStringList files = MakeFiles(P("o"), {{"blob.bin", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0", 18)}});
        QVERIFY(MakeArchive(P("o.vur"), files));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("o.vur"));
        Ops->DefaultOpenWorks = false;
        Select({"blob.bin"});
        QVERIFY(RunOperation(w.MenuItemPOpen));
        QVERIFY(Ops->OpenedWithEditor.isEmpty());
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        QCOMPARE(Ops->Boxes[0].Text, QString(kNoProgramText) + "blob.bin");
    }
    // Adding a folder leaves out a link to a file outside it unless the
    // settings say to follow links.
    void followLinksSettingReachesTheAdd_data() {
        QTest::addColumn<bool>("follow");
        QTest::newRow("off (the default)") << false;
        QTest::newRow("on") << true;
    }

    void followLinksSettingReachesTheAdd() {
        QFETCH(bool, follow);
        MakeFiles(P("src/tree"), {{"inside.txt", "in"}});
        MakeFiles(P("elsewhere"), {{"secret.txt", "out"}});
        // A symbolic link inside the tree points at a file outside it.
        QVERIFY(QFile::link(P("elsewhere/secret.txt"), P("src/tree/outside.txt")));
        TFormMain& w = NewWindow();
        TFormSettings settings;
        // The settings form is attached to the window, so OK there reaches the next add; the
        // second form is left null.
        w.SetForms(&settings, nullptr);
        settings.FormShow();
        // Following links is off by default.
        QVERIFY(!settings.CheckBoxFollowLinks->isChecked());
        settings.CheckBoxFollowLinks->setChecked(follow);
        settings.ButtonOKClick();
        Ops->NewArchiveAnswers = {P("links.vur")};
        w.MenuItemNew->trigger();
        Ops->FolderAnswers = {P("src/tree")};
        QVERIFY(RunOperation(w.MenuItemAddFolder));
        QStringList names = ShownNames();
        names.sort();
        if (follow) {
            QCOMPARE(names, (QStringList{"inside.txt", "outside.txt"}));
            QVERIFY(Ops->Boxes.empty());
            // When links are followed, the entry holds the target's content, "out".
            QCOMPARE(Contents(P("links.vur"))["tree\\outside.txt"], QByteArray("out"));
        } else {
            QCOMPARE(names, QStringList{"inside.txt"});
            QCOMPARE(Ops->Titles(), QStringList{"Warning"});
            // When they are not, the link is left out with a warning that names it.
            QVERIFY2(Ops->Boxes[0].Text.contains("outside.txt") && Ops->Boxes[0].Text.contains("outside"),
                     qPrintable(Ops->Boxes[0].Text));
        }
    }

    // Add File(s) or a drop on an open archive VUR writes adds to it; a
    // file whose name an entry has replaces it only after Yes.
    void addingToAnOpenArchive_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("answer");
        QTest::newRow("vur, menu, replace") << "vur" << "menu" << "yes";
        QTest::newRow("vur, drop, keep") << "vur" << "drop" << "no";
        QTest::newRow("vur, cancel") << "vur" << "menu" << "cancel";
        QTest::newRow("zip, menu, replace") << "zip" << "menu" << "yes";
        QTest::newRow("zip, drop, keep") << "zip" << "drop" << "no";
        QTest::newRow("tar.gz, menu, cancel") << "tar.gz" << "menu" << "cancel";
    }

    void addingToAnOpenArchive() {
        QFETCH(QString, ext);
        QFETCH(QString, how);
        QFETCH(QString, answer);
        const QStringList old = MakeFiles(P("flat"), {{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}});
        const QString archive = P("flat." + ext);
        QVERIFY(MakeArchive(archive, old));
        const QByteArray before = ReadFile(archive);
        const QStringList added = MakeFiles(P("more"), {{"x2.txt", "TWO"}, {"x4.txt", "four"}});

        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QCOMPARE(State(w), QString(kArchiveOpen));
        // One answer for the single question about x2.txt. With CancelOverwrite the question
        // returns Cancel instead.
        Ops->YesNoAnswers = {answer == "yes"};
        Ops->CancelOverwrite = answer == "cancel";
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        if (how == "drop") {
            // Files dropped on a writable open archive are added to it, just as with Add File(s).
            w.FilesDropped(added);
        } else {
            Ops->FilesAnswer = added;
            w.MenuItemAddFiles->trigger();
        }
        QVERIFY(ended.wait(60000));
        QCOMPARE(Ops->Titles(), QStringList{"Confirm File Overwrite"});
        // The question names the entry, not a path on disk.
        QCOMPARE(Ops->Boxes[0].Text, QString("x2.txt already exists. Overwrite?"));
        QVERIFY(!w.IsClosed());
        QCOMPARE(w.windowTitle(), "flat." + ext + " - VUR");
        QVERIFY(w.Changeable());

        QMap<QString, QByteArray> expected{{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}};
        QStringList names = ShownNames();
        names.sort();
        if (answer == "cancel") {
            QCOMPARE(ReadFile(archive), before);  // untouched
            QCOMPARE(names, (QStringList{"x1.txt", "x2.txt", "x3.txt"}));
            QCOMPARE(w.StatusText(), QString());
        } else {
            expected["x4.txt"] = "four";
            if (answer == "yes") expected["x2.txt"] = "TWO";
            QCOMPARE(names, (QStringList{"x1.txt", "x2.txt", "x3.txt", "x4.txt"}));
            // Yes adds both files and replaces x2; No adds only x4.
            QCOMPARE(w.StatusText(), answer == "yes" ? "Added 2 files to flat." + ext + ", replacing 1 entry"
                                                     : "Added 1 file to flat." + ext);
            // The kept entries of a VUR2 archive are copied as they were.
            if (ext == "vur" && answer == "no") QVERIFY(ReadFile(archive).startsWith(before));
        }
        // The contents are read back through the core, independent of the list.
        QCOMPARE(Contents(archive), expected);
        QCOMPARE(State(w), QString(kArchiveOpen));
        // Nothing is left beside the archive.
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"flat." + ext});
    }

    // Adding a folder to an open archive stores it under its own name.
    void addFolderToAnOpenZip() {
        const QStringList old = MakeFiles(P("flat"), {{"x1.txt", "one"}});
        QVERIFY(MakeArchive(P("a.zip"), old));
        MakeFiles(P("src/docs"), {{"d.txt", "d"}, {"sub/e.txt", "e"}});
        TFormMain& w = NewWindow();
        w.OpenArchive(P("a.zip"));
        Ops->FolderAnswers = {P("src/docs")};
        QVERIFY(RunOperation(w.MenuItemAddFolder));
        QVERIFY(Ops->Boxes.empty());
        QCOMPARE(Contents(P("a.zip")), (QMap<QString, QByteArray>{
                                           {"x1.txt", "one"}, {"docs\\d.txt", "d"}, {"docs\\sub\\e.txt", "e"}}));
        QCOMPARE(w.Model()->rowCount(), 3);
        // Only files are counted, d.txt and e.txt, not their folders.
        QCOMPARE(w.StatusText(), QString("Added 2 files to a.zip"));
    }

    // Archives VUR only reads, or whose content is not what the name says,
    // cannot be changed: Add and Delete stay off, and a drop opens.
    void readOnlyArchivesOfferNoChanges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("PAK") << "game.pak" << "pak";
        QTest::newRow("VUR2 under a ZIP name") << "fake.zip" << "vur";
        QTest::newRow("VUR2 behind a program stub") << "setup.exe" << "sfx";
    }

    void readOnlyArchivesOfferNoChanges() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString flat = FlatArchive();
        QByteArray bytes;
        if (kind == "pak") {
            bytes = "PACK";
            auto le32 = [&](quint32 v) {
                for (int i = 0; i < 4; ++i) bytes.append(char(v >> (8 * i) & 255));
            };
            // The directory starts at 12 + 4 = 16, right after the 4-byte body "data". It is one
            // 64-byte record with an offset of 12 and a size of 4.
            le32(12 + 4);
            le32(64);
            bytes.append("data");
            QByteArray entry("e1m1.bsp");
            bytes.append(entry + QByteArray(56 - entry.size(), '\0'));
            le32(12);
            le32(4);
        } else {
            bytes = ReadFile(flat);
            // The same 512-byte stub as in the drop test.
            if (kind == "sfx") bytes.prepend(QByteArray("MZ") + QByteArray(510, '\x90'));
        }
        WriteFile(P(name), bytes);
        TFormMain& w = NewWindow();
        w.OpenArchive(P(name));
        QVERIFY(w.Model()->rowCount() > 0);
        // Changeable is false although the first case is a real VUR2 archive, because the name or
        // the stub decides.
        QVERIFY(!w.Changeable());
        QVERIFY(!w.MenuItemAddFiles->isEnabled() && !w.MenuItemAddFolder->isEnabled());
        QVERIFY2(w.MenuItemAddFiles->toolTip().startsWith("VUR can only read this archive.\nIt adds to and "
                                                         "deletes from archives named\n.vur, .zip,"),
                 qPrintable(w.MenuItemAddFiles->toolTip()));
        // After Select All and preparing the popup, Delete is still off although rows are
        // selected.
        w.MenuItemPSelectAllClick();
        w.ListViewContextPopup();
        QVERIFY(!w.MenuItemDelete->isEnabled());
        w.MenuItemDelete->trigger();  // even so: nothing is asked
        QVERIFY(Ops->Boxes.empty());
        // A drop opens the dropped archive instead of adding to this one.
        w.FilesDropped({flat});
        QTRY_COMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        QCOMPARE(ReadFile(P(name)), bytes);
        // Once a writable archive is open, the Add tooltip is the plain caption again.
        QCOMPARE(w.MenuItemAddFiles->toolTip(), QString("Add File(s)"));
    }

    // Delete asks, naming how many entries and the archive; No, Cancel and
    // a failure leave the archive, the list, the caption and the status.
    void deleteAsksAndRemovesTheSelectedRows_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("way");
        QTest::newRow("vur, two, yes") << "vur" << QStringList{"x1.txt", "x3.txt"} << "yes";
        QTest::newRow("vur, one, no") << "vur" << QStringList{"x2.txt"} << "no";
        QTest::newRow("zip, one, yes") << "zip" << QStringList{"x2.txt"} << "yes";
        QTest::newRow("tar.xz, two, yes") << "tar.xz" << QStringList{"x2.txt", "x3.txt"} << "yes";
        QTest::newRow("vur, damaged archive") << "vur" << QStringList{"x1.txt"} << "failure";
    }

    void deleteAsksAndRemovesTheSelectedRows() {
        QFETCH(QString, ext);
        QFETCH(QStringList, rows);
        QFETCH(QString, way);
        const QStringList files = MakeFiles(P("flat"), {{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}});
        const QString archive = P("flat." + ext);
        QVERIFY(MakeArchive(archive, files));
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        QVERIFY(!w.MenuItemDelete->isEnabled());  // nothing selected
        Select(rows);
        QVERIFY(w.MenuItemDelete->isEnabled());
        w.ListViewContextPopup();
        // Delete is also an item of the popup menu.
        QVERIFY(w.PopupMenu->actions().contains(w.MenuItemDelete));
        QVERIFY(w.MenuItemDelete->isEnabled());
        if (way == "failure") {
            // The last entry's data is cut off after the listing.
            QByteArray bytes = ReadFile(archive);
            // The window's list still holds the entries read before the cut. The delete therefore
            // starts and then fails on x3.txt, whose data ends early.
            bytes.chop(2);
            WriteFile(archive, bytes);
        }
        // before is read after the cut, so a failed delete is compared against the damaged file,
        // not the original.
        const QByteArray before = ReadFile(archive);
        const QString caption = w.windowTitle();
        // The failure case also answers Yes, so the delete actually runs.
        Ops->YesNoAnswers = {way != "no"};
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        w.MenuItemDelete->trigger();
        QCOMPARE(Ops->Boxes[0].Title, QString("Confirm Delete"));
        QVERIFY(Ops->Boxes[0].YesNo);
        QCOMPARE(Ops->Boxes[0].Text, rows.size() == 1 ? QString("Delete %1 from flat.%2?").arg(rows[0], ext)
                                                      : QString("Delete 2 entries from flat.%1?").arg(ext));
        // No starts nothing, so there is no end signal to wait for.
        if (way != "no") QVERIFY(ended.wait(60000));
        QVERIFY(!w.IsClosed());
        QCOMPARE(w.windowTitle(), caption);
        // The Test flag is left out of this check. The other flags must be as for an open archive
        // VUR writes.
        QVERIFY2(State(w).startsWith("new1 close1 add1 extract1") && State(w).endsWith("list1"),
                 qPrintable(State(w)));
        QStringList names = ShownNames();
        names.sort();
        if (way == "yes") {
            QStringList left{"x1.txt", "x2.txt", "x3.txt"};
            for (const QString& r : rows) left.removeAll(r);
            QCOMPARE(names, left);
            // For example "Deleted 2 entries from flat.vur" or "Deleted 1 entry from flat.zip".
            QCOMPARE(w.StatusText(), QString("Deleted %1 %2 from flat.%3")
                                         .arg(rows.size())
                                         .arg(rows.size() == 1 ? "entry" : "entries")
                                         .arg(ext));
            QMap<QString, QByteArray> expected{{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}};
            for (const QString& r : rows) expected.remove(r);
            QCOMPARE(Contents(archive), expected);
            QCOMPARE(Ops->Boxes.size(), size_t(1));
        } else {
            QCOMPARE(ReadFile(archive), before);
            QCOMPARE(names, (QStringList{"x1.txt", "x2.txt", "x3.txt"}));
            QCOMPARE(w.StatusText(), QString());
            if (way == "failure") {
                QCOMPARE(Ops->Titles(), (QStringList{"Confirm Delete", "Error"}));
                // The error names the damaged entry.
                QVERIFY2(Ops->Boxes[1].Text.contains("x3.txt"), qPrintable(Ops->Boxes[1].Text));
            } else {
                QCOMPARE(Ops->Boxes.size(), size_t(1));
            }
        }
        // No temporary file is left beside the archive, whichever way the test went.
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"flat." + ext});
    }

    // Cancelling a delete keeps everything as it was.
    void cancelledDeleteKeepsTheArchiveAndTheWindow() {
        // 8 << 20 makes an 8 MiB entry, so rewriting the archive lasts long enough for the cancel
        // to arrive while it runs.
        const QStringList files = MakeFiles(P("big"), {{"a.bin", QByteArray(8 << 20, 'a')}, {"b.txt", "b"}});
        QVERIFY(MakeArchive(P("big.zip"), files));
        const QByteArray before = ReadFile(P("big.zip"));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("big.zip"));
        Select({"b.txt"});
        Ops->YesNoAnswers = {true};
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        w.MenuItemDelete->trigger();
        // Busy right after the confirmation: the delete is running in the worker, and every
        // command is off.
        QVERIFY(w.Busy());
        QCOMPARE(State(w), QString(kRunning));
        QVERIFY(!w.MenuItemDelete->isEnabled());
        w.ActionCancel->trigger();
        QVERIFY(ended.wait(60000));
        QCOMPARE(ReadFile(P("big.zip")), before);
        QCOMPARE(w.Model()->rowCount(), 2);
        QCOMPARE(w.windowTitle(), QString("big.zip - VUR"));
        QCOMPARE(w.StatusText(), QString());
        QCOMPARE(Ops->Titles(), QStringList{"Confirm Delete"});
        QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.zip"});
    }

    // File > New offers every type VUR writes; a bare name gets the chosen
    // type's extension, and the archive is written in that format.
    void newOffersTheWritableTypes() {
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {P("bare")};
        // Index 1 of the offered types below is ZIP, so the bare name becomes bare.zip.
        Ops->NewArchiveTypes = {1};
        w.MenuItemNew->trigger();
        QCOMPARE(Ops->OfferedTypes,
                 (QStringList{"VUR archive (*.vur)", "ZIP archive (*.zip)", "tar archive (*.tar)",
                              "tar archive, gzip (*.tar.gz *.tgz)", "tar archive, bzip2 (*.tar.bz2)",
                              "tar archive, xz (*.tar.xz)", "tar archive, zstd (*.tar.zst)", "7z archive (*.7z)"}));
        QCOMPARE(w.windowTitle(), QString("bare.zip - VUR"));
        QCOMPARE(State(w), QString(kNewArchive));
        Ops->FilesAnswer = MakeFiles(P("in"), {{"one.txt", "1"}, {"two.txt", QByteArray(5000, 'z')}});
        QVERIFY(RunOperation(w.MenuItemAddFiles));
        QVERIFY(Ops->Boxes.empty());
        // No file is made under the bare name without its extension.
        QVERIFY(!QFileInfo::exists(P("bare")));
        QCOMPARE(ReadFile(P("bare.zip")).left(4), QByteArray("PK\3\4"));
        QProcess unzip;
        // unzip -t checks the written archive with an outside tool; its output is printed if it
        // fails.
        unzip.start("unzip", {"-t", P("bare.zip")});
        QVERIFY(unzip.waitForFinished(60000));
        QVERIFY2(unzip.exitCode() == 0, unzip.readAllStandardOutput().constData());
        QCOMPARE(w.Model()->Text(0, TListModel::colMethod), QString("Deflate"));

        // The name with its new extension is asked about when it exists.
        WriteFile(P("taken.tar"), "keep");
        Ops->NewArchiveAnswers = {P("taken")};
        // Index 2 is tar, so the name becomes taken.tar, which already exists.
        Ops->NewArchiveTypes = {2};
        Ops->YesNoAnswers = {false};
        w.MenuItemNew->trigger();
        // The replace question is titled New Archive. No leaves both the open archive and the
        // existing file alone.
        QCOMPARE(Ops->Titles(), QStringList{"New Archive"});
        QCOMPARE(Ops->Boxes[0].Text, P("taken.tar") + " already exists. Replace it?");
        QCOMPARE(w.windowTitle(), QString("bare.zip - VUR"));  // nothing else happened
        QCOMPARE(ReadFile(P("taken.tar")), QByteArray("keep"));
    }
};

// QTEST_MAIN makes the QApplication the window needs, then runs each private slot as a test, with
// init and cleanup around every one.
QTEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
