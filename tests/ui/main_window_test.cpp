// SPDX-License-Identifier: MIT
// The main window driven through its commands, with the dialogs answered by the test.
#include <QAction>
#include <QMenu>
#include <QLocale>
#include <QTreeView>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "core/archive.h"
#include "ui/list_model.h"
#include "ui/main_window.h"
#include "ui_test_util.h"

using namespace vur;
using namespace vur::test;

namespace {

// The enabled commands as one comparable text: New/Open, Close, Add Folder
// and Add File(s), Extract, Test, List.
QString State(const TFormMain& w) {
    auto on = [](const QAction* a) { return a->isEnabled() ? "1" : "0"; };
    if (w.MenuItemNew->isEnabled() != w.MenuItemOpen->isEnabled() ||
        w.MenuItemAddFolder->isEnabled() != w.MenuItemAddFiles->isEnabled())
        return "inconsistent";
    return QString("new%1 close%2 add%3 extract%4 test%5 list%6")
        .arg(on(w.MenuItemNew), on(w.MenuItemClose), on(w.MenuItemAddFolder),
             on(w.MenuItemExtract), on(w.MenuItemTest), w.List()->isEnabled() ? "1" : "0");
}

const char kNothingOpen[] = "new1 close0 add0 extract0 test0 list1";
const char kNewArchive[] = "new1 close1 add1 extract0 test0 list1";
const char kArchiveOpen[] = "new1 close1 add0 extract1 test1 list1";
const char kRunning[] = "new0 close0 add0 extract0 test0 list0";

}  // namespace

class TMainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Dir;
    TScriptedOps* Ops = nullptr;
    std::unique_ptr<TFormMain> Window;

    QString P(const QString& rel) const { return Dir->filePath(rel); }

    TFormMain& NewWindow(const QStringList& args = {}) {
        Window.reset();
        auto ops = std::make_unique<TScriptedOps>();
        Ops = ops.get();
        Window = std::make_unique<TFormMain>(args, std::move(ops));
        Window->show();
        return *Window;
    }

    // Triggers a command that starts an operation and waits for its end.
    bool RunOperation(QAction* command) {
        QSignalSpy ended(Window.get(), &TFormMain::OperationEnded);
        command->trigger();
        if (!Window->Busy()) return false;
        return ended.wait(60000);
    }

    int RowOf(const QString& name) const {
        for (int r = 0; r < Window->Model()->rowCount(); ++r)
            if (Window->Model()->Text(r, TListModel::colName) == name) return r;
        return -1;
    }

    void Select(const QStringList& names) {
        Window->List()->clearSelection();
        for (const QString& n : names) {
            const int r = RowOf(n);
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
        if (!MakeArchive(archive, {P("src/proj")}, opAddFolder)) return {};
        return archive;
    }

    // x1.txt, x2.txt, x3.txt added in this order.
    QString FlatArchive() {
        const QStringList files =
            MakeFiles(P("flat"), {{"x1.txt", "one"}, {"x2.txt", "two"}, {"x3.txt", "three"}});
        const QString archive = P("flat.vur");
        if (!MakeArchive(archive, files)) return {};
        return archive;
    }

private slots:
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
    }

    void cleanup() {
        Window.reset();
        Dir.reset();
    }

    void menusCarryTheirNamesCaptionsAndShortcuts() {
        TFormMain& w = NewWindow();
        const struct {
            const char* Name;
            const char* Caption;
            const char* Shortcut;
        } items[] = {
            {"MenuItemNew", "New...", "Ctrl+N"},      {"MenuItemOpen", "Open...", "Ctrl+O"},
            {"MenuItemClose", "Close", ""},           {"MenuItemExit", "Exit", ""},
            {"MenuItemAddFolder", "Add Folder...", "Ctrl+D"},
            {"MenuItemAddFiles", "Add File(s)...", ""},
            {"MenuItemExtract", "Extract...", "Ctrl+X"},
            {"MenuItemTest", "Test", "Ctrl+T"},       {"MenuItemSettings", "Settings...", "Ctrl+S"},
            {"MenuItemAbout", "About...", ""},        {"MenuItemPOpen", "Open", ""},
            {"MenuItemPExtract", "Extract...", ""},
            {"MenuItemPExtractToDesktop", "Extract To Desktop", ""},
            {"MenuItemPTest", "Test", ""},            {"MenuItemPSelectAll", "Select All", "Ctrl+A"},
        };
        for (const auto& item : items) {
            const auto* a = w.findChild<QAction*>(item.Name);
            QVERIFY2(a, item.Name);
            QCOMPARE(a->text(), QString(item.Caption));
            QCOMPARE(a->shortcut().toString(), QString(item.Shortcut));
        }
        QCOMPARE(w.PopupMenu->defaultAction(), w.MenuItemPOpen);
        QCOMPARE(w.windowTitle(), QString("VUR"));
        QCOMPARE(w.Model()->columnCount(), 6);
        const int widths[] = {200, 90, 90, 110, 90, 200};
        const char* headers[] = {"Name", "Size", "Packed", "Method", "CRC", "Path"};
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(w.List()->columnWidth(c), widths[c]);
            QCOMPARE(w.Model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString(headers[c]));
        }
        QCOMPARE(w.List()->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(w.List()->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    // nothing open -> New -> add -> archive open -> extract -> failed test.
    void stateTableThroughALifetime() {
        TFormMain& w = NewWindow();
        QCOMPARE(State(w), QString(kNothingOpen));
        QVERIFY(w.MenuItemExit->isEnabled() && w.MenuItemSettings->isEnabled() &&
                w.MenuItemAbout->isEnabled());

        Ops->NewArchiveAnswers = {P("made.vur")};
        w.MenuItemNew->trigger();
        QCOMPARE(Ops->ProposedNewArchives, QStringList{"NewArchive.vur"});
        QCOMPARE(State(w), QString(kNewArchive));
        QCOMPARE(w.windowTitle(), QString("made.vur - VUR"));
        QCOMPARE(QString::fromStdString(w.PendingFile()), P("made.vur"));
        QVERIFY(QFile::exists(P("made.vur")));
        QCOMPARE(w.Model()->rowCount(), 0);

        Ops->FilesAnswer = MakeFiles(P("in"), {{"one.txt", "1"}, {"two.txt", "22"}});
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        w.MenuItemAddFiles->trigger();
        QCOMPARE(State(w), QString(kRunning));
        QVERIFY(w.MenuItemExit->isEnabled() && w.MenuItemSettings->isEnabled() &&
                w.MenuItemAbout->isEnabled());
        QVERIFY(ended.wait(60000));
        QCOMPARE(State(w), QString(kArchiveOpen));  // Add stays off after the add
        QCOMPARE(w.Model()->rowCount(), 2);
        QVERIFY(w.PendingFile().empty());
        QCOMPARE(w.Operation(), opIdle);
        QVERIFY(Ops->Boxes.empty());

        Ops->FolderAnswers = {P("out")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(State(w), QString(kArchiveOpen));
        QCOMPARE(FilesBelow(P("out")), (QStringList{"one.txt", "two.txt"}));
        QCOMPARE(Ops->FolderCaptions.last(), QString("Select the destination folder:"));
        QVERIFY(Ops->FolderNewButtons.back());

        // Corrupt the stored data of "two.txt" (Store: its bytes are in the file).
        QByteArray bytes = ReadFile(P("made.vur"));
        const int at = bytes.lastIndexOf("22");
        QVERIFY(at > 0);
        bytes[at] = 'X';
        WriteFile(P("made.vur"), bytes);
        QVERIFY(RunOperation(w.MenuItemTest));
        QCOMPARE(Ops->Titles(), QStringList{"Error"});
        QVERIFY2(Ops->Boxes[0].Text.startsWith("CRC failed in "), qPrintable(Ops->Boxes[0].Text));
        QCOMPARE(Ops->Boxes[0].Icon, TBoxIcon::Error);
        QVERIFY(w.IsClosed());
        QVERIFY(!w.isVisible());
    }

    void testSucceedsAndReports() {
        const QString archive = FlatArchive();
        QVERIFY(!archive.isEmpty());
        TFormMain& w = NewWindow();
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
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("second.vur")));
        w.OpenArchive(archive);
        QVERIFY(!QFile::exists(P("second.vur")));
        QCOMPARE(w.Model()->rowCount(), 3);

        // And so does the end of the program.
        Ops->NewArchiveAnswers = {P("third.vur")};
        w.MenuItemNew->trigger();
        QVERIFY(QFile::exists(P("third.vur")));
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
            QCOMPARE(m.data(m.index(r, TListModel::colSize), Qt::TextAlignmentRole)
                         .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                     Qt::AlignRight);
            QCOMPARE(m.data(m.index(r, TListModel::colMethod), Qt::TextAlignmentRole)
                         .value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
                     Qt::AlignLeft);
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
        const QByteArray data(17, '\x5a');  // 12-byte encryption header + 5 bytes
        auto le16 = [](QByteArray& b, int v) { b.append(char(v & 255)).append(char(v >> 8 & 255)); };
        auto le32 = [&](QByteArray& b, quint32 v) { le16(b, int(v & 0xFFFF)); le16(b, int(v >> 16)); };
        QByteArray zip;
        zip.append("PK\x03\x04", 4);
        le16(zip, 20); le16(zip, 1); le16(zip, 0); le16(zip, 0); le16(zip, 0x21);
        le32(zip, 0x12345678); le32(zip, quint32(data.size())); le32(zip, 5);
        le16(zip, int(name.size())); le16(zip, 0);
        zip.append(name).append(data);
        const int central = int(zip.size());
        zip.append("PK\x01\x02", 4);
        le16(zip, 20); le16(zip, 20); le16(zip, 1); le16(zip, 0); le16(zip, 0); le16(zip, 0x21);
        le32(zip, 0x12345678); le32(zip, quint32(data.size())); le32(zip, 5);
        le16(zip, int(name.size())); le16(zip, 0); le16(zip, 0); le16(zip, 0); le16(zip, 0);
        le32(zip, 0); le32(zip, 0);
        zip.append(name);
        const int centralSize = int(zip.size()) - central;
        zip.append("PK\x05\x06", 4);
        le16(zip, 0); le16(zip, 0); le16(zip, 1); le16(zip, 1);
        le32(zip, quint32(centralSize)); le32(zip, quint32(central)); le16(zip, 0);
        WriteFile(P("enc.zip"), zip);
        try {
            ListArchive(P("enc.zip").toStdString());
        } catch (const std::exception& e) {
            QSKIP(qPrintable(QString("this build cannot list ZIP: ") + e.what()));
        }
        TFormMain& w = NewWindow();
        w.OpenArchive(P("enc.zip"));
        QCOMPARE(w.Model()->rowCount(), 1);
        QCOMPARE(w.Model()->Text(0, TListModel::colName), QString("secret.txt *"));
        QCOMPARE(w.Model()->Text(0, TListModel::colCrc), QString("12345678"));
        QCOMPARE(w.Model()->Text(0, TListModel::colSize), QString("5"));
        QCOMPARE(w.MenuItemTest->isEnabled(), true);  // ZIP can be tested
    }

    // An encrypted ZIP: the password box comes once for the archive, again
    // after a wrong password, and the entries are written.
    void testAsksForAPassword() {
        QVERIFY(QFile::copy(QString(VUR_TEST_DATA) + "/zip/received/7zz_aes128.zip", P("aes.zip")));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("aes.zip"));
        QCOMPARE(w.Model()->rowCount(), 2);
        Ops->FolderAnswers = {P("out")};
        Ops->PasswordAnswers = {QString("nope"), QString("secret")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QVERIFY2(Ops->Boxes.empty(), Ops->Boxes.empty() ? "" : qPrintable(Ops->Boxes[0].Text));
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
        le32(pak, 12 + quint32(body.size()));
        le32(pak, 64);
        pak.append(body);
        QByteArray entry("maps/e1m1.bsp");
        entry.append(QByteArray(56 - entry.size(), '\0'));
        pak.append(entry);
        le32(pak, 12);
        le32(pak, quint32(body.size()));
        WriteFile(P("game.pak"), pak);

        TFormMain& w = NewWindow();
        w.OpenArchive(P("game.pak"));
        QCOMPARE(w.Model()->rowCount(), 1);
        QCOMPARE(w.Model()->Text(0, TListModel::colPath), QString("maps\\"));
        QCOMPARE(w.Model()->Text(0, TListModel::colCrc), QString());
        QCOMPARE(w.MenuItemTest->property("Tag").toInt(), 0);
        QCOMPARE(State(w), QString("new1 close1 add0 extract1 test0 list1"));
        Select({"e1m1.bsp"});
        w.ListViewContextPopup();
        QVERIFY(w.MenuItemPOpen->isEnabled());
        QVERIFY(!w.MenuItemPTest->isEnabled());

        // After an entry operation Test keeps following the tag.
        Ops->FolderAnswers = {P("pakout")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(State(w), QString("new1 close1 add0 extract1 test0 list1"));
        QCOMPARE(ReadFile(P("pakout/e1m1.bsp")), body);
    }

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

    void extractTwoRowsKeepsFolders() {
        const QString archive = ProjectArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Select({"a.txt", "c.txt"});
        Ops->FolderAnswers = {P("two")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(FilesBelow(P("two")), (QStringList{"proj/a.txt", "proj/docs/c.txt"}));
    }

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
        QVERIFY(QFile::setPermissions(P("dest/x3.txt"), QFileDevice::ReadOwner));
        Ops->YesNoAnswers = {false, true};  // x1: No, x3: Yes
        Ops->FolderAnswers = {P("dest")};
        QVERIFY(RunOperation(w.MenuItemExtract));
        QCOMPARE(Ops->Boxes.size(), size_t(2));
        for (const auto& b : Ops->Boxes) {
            QCOMPARE(b.Title, QString("Confirm File Overwrite"));
            QVERIFY(b.YesNo);
            QCOMPARE(b.Icon, TBoxIcon::Warning);
        }
        QCOMPARE(Ops->Boxes[0].Text, P("dest/x1.txt") + " already exists. Overwrite?");
        QCOMPARE(Ops->Boxes[1].Text, P("dest/x3.txt") + " already exists. Overwrite?");
        QCOMPARE(ReadFile(P("dest/x1.txt")), QByteArray("old 1"));  // No keeps it
        QCOMPARE(ReadFile(P("dest/x2.txt")), QByteArray("two"));
        QCOMPARE(ReadFile(P("dest/x3.txt")), QByteArray("three"));  // Yes replaces a read-only file
        QCOMPARE(State(w), QString(kArchiveOpen));
    }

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
        QCOMPARE(FilesBelow(P("dest")), (QStringList{"x1.txt", "x2.txt/keep"}));
    }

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
        QCOMPARE(Ops->Boxes[0].Text, "Cannot create " + P("sub/new.vur"));
        QVERIFY(w.IsClosed());
        QVERIFY(w.PendingFile().empty());
        QVERIFY(!QFileInfo::exists(P("sub")));
    }

    void warningDuringAddIsShownAndTheRestIsAdded() {
        TFormMain& w = NewWindow();
        Ops->NewArchiveAnswers = {P("w.vur")};
        w.MenuItemNew->trigger();
        Ops->FilesAnswer = MakeFiles(P("in"), {{"ok.txt", "ok"}});
        Ops->FilesAnswer.prepend(P("in/missing.txt"));
        QVERIFY(RunOperation(w.MenuItemAddFiles));
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        QCOMPARE(Ops->Boxes[0].Text, "Cannot open " + P("in/missing.txt"));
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
        QCOMPARE(FilesBelow(Dir->path()), (QStringList{"c.vur", "in/a.txt", "in/b.txt"}));
        w.MenuItemClose->trigger();
        QVERIFY(!QFile::exists(P("c.vur")));
    }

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
        QVERIFY(w.TempDir().empty());

        Select({"c.txt", "a.txt"});
        QVERIFY(RunOperation(w.MenuItemPOpen));
        const QString temp = QString::fromStdString(w.TempDir());
        QVERIFY(QFileInfo(temp).fileName().startsWith("VUR.TMP"));
        struct stat st;
        QCOMPARE(::stat(temp.toLocal8Bit().constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        // Both rows are extracted with their folders; the first selected row
        // (in list order) is opened.
        QCOMPARE(FilesBelow(temp), (QStringList{"proj/a.txt", "proj/docs/c.txt"}));
        const QString first = RowOf("a.txt") < RowOf("c.txt") ? "/proj/a.txt" : "/proj/docs/c.txt";
        QCOMPARE(Ops->OpenedWithDefault, QStringList{temp + first});

        // Replaced without a question; the desktop fails, the editor is used.
        WriteFile(temp + "/proj/a.txt", "changed");
        Ops->DefaultOpenWorks = false;
        Select({"a.txt"});
        QSignalSpy ended(&w, &TFormMain::OperationEnded);
        QTest::keyClick(w.List(), Qt::Key_Return);
        QVERIFY(ended.wait(60000));
        QCOMPARE(ReadFile(temp + "/proj/a.txt"), QByteArray("hello\n"));
        QCOMPARE(Ops->OpenedWithEditor, QStringList{temp + "/proj/a.txt"});
        QVERIFY(Ops->Boxes.empty());

        // No editor either: a warning names what is missing.
        Ops->EditorWorks = false;
        QVERIFY(RunOperation(w.MenuItemPOpen));
        QCOMPARE(Ops->Titles(), QStringList{"Warning"});
        QCOMPARE(Ops->Boxes[0].Text, QString("Cannot find ") + kTextEditorName);

        w.close();
        QVERIFY(!QFileInfo::exists(temp));
    }

    void openEntryWithoutAPrivateFolderWarnsAndExtractsNothing() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        w.OpenArchive(archive);
        Select({"x1.txt"});
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", P("no/such/folder").toUtf8());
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

    void openingErrorsCloseTheWindow() {
        WriteFile(P("junk.bin"), QByteArray(100, 'q'));
        TFormMain& w = NewWindow();
        w.OpenArchive(P("junk.bin"));
        QCOMPARE(Ops->Titles(), QStringList{"Error"});
        QCOMPARE(Ops->Boxes[0].Text, QString("The archive is in unknown format"));
        QVERIFY(w.IsClosed());

        TFormMain& w2 = NewWindow();
        w2.OpenArchive(P("nothing-here.vur"));
        QCOMPARE(Ops->Boxes.at(0).Text, "Cannot open " + P("nothing-here.vur"));
        QVERIFY(w2.IsClosed());

        TFormMain& w3 = NewWindow();
        Ops->NewArchiveAnswers = {P("no/such/folder/x.vur")};
        w3.MenuItemNew->trigger();
        QCOMPARE(Ops->Boxes.at(0).Text, "Cannot create " + P("no/such/folder/x.vur"));
        QVERIFY(w3.IsClosed());
    }

    void commandLineOpensTheFirstArgumentOnly() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow({archive, P("ignored.vur")});
        QTRY_COMPARE(w.Model()->rowCount(), 3);
        QCOMPARE(w.windowTitle(), QString("flat.vur - VUR"));
        QVERIFY(Ops->Boxes.empty());
    }

    void dropOpensTheFirstPathAndAFolderStartsANewArchive() {
        const QString archive = FlatArchive();
        TFormMain& w = NewWindow();
        auto drop = [&](const QStringList& paths) { w.FilesDropped(paths); };
        drop({archive, P("ignored.vur")});
        QTRY_COMPARE(w.Model()->rowCount(), 3);
        QVERIFY(Ops->Boxes.empty());

        // A folder: the proposed archive is the folder's path + ".vur";
        // cancelling leaves the open archive as it was.
        MakeFiles(P("data/photos"), {{"p1.jpg", "1"}, {"sub/p2.jpg", "2"}});
        drop({P("data/photos")});
        QTRY_COMPARE(Ops->ProposedNewArchives.size(), 1);
        QCOMPARE(Ops->ProposedNewArchives[0], P("data/photos.vur"));
        QCOMPARE(w.Model()->rowCount(), 3);
        QCOMPARE(w.windowTitle(), QString("flat.vur - VUR"));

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
};

QTEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
