// SPDX-License-Identifier: MIT
// The settings dialog: committed tags, Cancel, greying, and the association files it writes.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include <memory>

#include "ui/associations.h"
#include "ui/settings.h"
#include "ui_test_util.h"

using namespace vur;
using namespace vur::test;

namespace {

// The freedesktop store, counting the desktop notifications.
class TCountingStore : public TXdgAssociationStore {
public:
    using TXdgAssociationStore::TXdgAssociationStore;
    int Notifications = 0;
    // Counts the call first, then forwards to the base store, so the real desktop notification
    // still runs.
    void NotifyChanged() override {
        ++Notifications;
        TXdgAssociationStore::NotifyChanged();
    }
};

const char kProgram[] = "/opt/my apps/vur";

}  // namespace

// Each test runs with its own scratch folder. The XDG variables point into that folder, so every
// association file the form writes lands where the test can read it back.
class TSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Dir;
    // This pointer does not own the store: the form does. Each call to NewForm repoints it at the
    // new form's store.
    TCountingStore* Store = nullptr;
    std::unique_ptr<TFormSettings> Form;

    QString P(const QString& rel) const { return Dir->filePath(rel); }

    // Builds a fresh store and a fresh form. Assigning to Form destroys the previous form together
    // with its store, so a second form starts with no memory of what the first one committed.
    TFormSettings& NewForm() {
        auto store = std::make_unique<TCountingStore>(kProgram);
        Store = store.get();
        Form = std::make_unique<TFormSettings>(nullptr, std::move(store));
        return *Form;
    }

    QCheckBox* Box(const char* name) { return Form->findChild<QCheckBox*>(name); }

    // ReadFile returns empty bytes when the file is missing, so this returns an empty string
    // rather than failing.
    QString MimeApps() { return QString::fromUtf8(ReadFile(P("config/mimeapps.list"))); }

private slots:
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        qputenv("XDG_DATA_HOME", P("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", P("config").toUtf8());
        qputenv("XDG_DATA_DIRS", P("no-system-entries").toUtf8());
    }

    // The form, and the store it owns, is destroyed before the scratch folder is removed.
    void cleanup() {
        Form.reset();
        Dir.reset();
    }

    void startsWithBestAndFilters() {
        TFormSettings& f = NewForm();
        QCOMPARE(f.windowTitle(), QString("Settings"));
        QCOMPARE(f.ComboBoxMethod->property("Tag").toInt(), 4);
        QCOMPARE(f.CheckBoxUseFilters->property("Tag").toInt(), 1);
        QCOMPARE(f.ComboBoxMethod->count(), 5);
        const char* methods[] = {"Store", "FENO", "BZip2", "PPMd", "Best"};
        for (int i = 0; i < 5; ++i) QCOMPARE(f.ComboBoxMethod->itemText(i), QString(methods[i]));
        QVERIFY(!f.ComboBoxMethod->isEditable());
        f.FormShow();
        QCOMPARE(f.ComboBoxMethod->currentText(), QString("Best"));
        QVERIFY(f.CheckBoxUseFilters->isChecked());
        QVERIFY(f.CheckBoxUseFilters->isEnabled());
        QCOMPARE(f.CompressionSettings().MethodIndex, 4);
        QCOMPARE(f.CompressionSettings().UseFilters, true);
        QCOMPARE(f.PageControl->tabText(0), QString("Compression"));
        QCOMPARE(f.PageControl->tabText(1), QString("Integration"));
    }

    // Store and FENO (indexes 0 and 1) grey the filters box out; the other three methods enable
    // it. Greying never changes the tick, whether the tick is on or off.
    void filtersGreyOutForStoreAndFenoAndKeepTheirTick() {
        TFormSettings& f = NewForm();
        f.FormShow();
        const bool enabled[] = {false, false, true, true, true};
        for (const bool tick : {true, false}) {
            f.CheckBoxUseFilters->setChecked(tick);
            for (int i = 0; i < 5; ++i) {
                f.ComboBoxMethod->setCurrentIndex(i);
                QCOMPARE(f.CheckBoxUseFilters->isEnabled(), enabled[i]);
                QCOMPARE(f.CheckBoxUseFilters->isChecked(), tick);
            }
        }
    }

    void cancelKeepsTheCommittedValuesAndOkCommits() {
        TFormSettings& f = NewForm();
        f.FormShow();
        QVERIFY(!f.CheckBoxFollowLinks->isChecked());  // links are not followed at start
        f.ComboBoxMethod->setCurrentIndex(1);
        f.CheckBoxUseFilters->setChecked(false);
        f.CheckBoxFollowLinks->setChecked(true);
        // Cancel leaves the Tag properties and the accessors at the values committed before, even
        // though the widgets now show edits.
        f.ButtonCancel->click();
        QCOMPARE(f.ComboBoxMethod->property("Tag").toInt(), 4);
        QCOMPARE(f.CheckBoxUseFilters->property("Tag").toInt(), 1);
        QCOMPARE(f.CompressionSettings().MethodIndex, 4);
        QVERIFY(!f.FollowLinks());
        f.FormShow();  // the next showing shows the committed values again
        QCOMPARE(f.ComboBoxMethod->currentIndex(), 4);
        QVERIFY(f.CheckBoxUseFilters->isChecked());
        QVERIFY(!f.CheckBoxFollowLinks->isChecked());

        f.ComboBoxMethod->setCurrentIndex(0);
        f.CheckBoxUseFilters->setChecked(false);
        f.CheckBoxFollowLinks->setChecked(true);
        f.ButtonOK->click();
        QCOMPARE(f.ComboBoxMethod->property("Tag").toInt(), 0);
        QCOMPARE(f.CheckBoxUseFilters->property("Tag").toInt(), 0);
        QCOMPARE(f.CompressionSettings().MethodIndex, 0);
        QCOMPARE(f.CompressionSettings().UseFilters, false);
        QVERIFY(f.FollowLinks());
        f.FormShow();
        QCOMPARE(f.ComboBoxMethod->currentIndex(), 0);
        QVERIFY(!f.CheckBoxUseFilters->isChecked());
        // The committed method is 0 (Store), so on showing, the filters box is unticked and also
        // greyed.
        QVERIFY(!f.CheckBoxUseFilters->isEnabled());
        QVERIFY(f.CheckBoxFollowLinks->isChecked());
        QVERIFY(f.CheckBoxFollowLinks->isEnabled());  // whatever the method

        // A fresh start knows nothing of it.
        TFormSettings& g = NewForm();
        // Committed values live only in the form, so a new form starts again from Best, filters on
        // and links not followed.
        g.FormShow();
        QCOMPARE(g.ComboBoxMethod->currentIndex(), 4);
        QVERIFY(g.CheckBoxUseFilters->isChecked());
        QVERIFY(!g.CheckBoxFollowLinks->isChecked());
        QVERIFY(!g.FollowLinks());
    }

    void associationsAreWrittenAndRemoved() {
        // Someone else's entries stay untouched; another program holds ZIP.
        WriteFile(P("config/mimeapps.list"),
                  "[Added Associations]\ntext/plain=editor.desktop;\n\n"
                  "[Default Applications]\napplication/zip=other.desktop;\n"
                  "image/png=viewer.desktop;\n");
        TFormSettings& f = NewForm();
        const char* boxes[] = {"CheckBoxVur", "CheckBoxFeno", "CheckBoxDrav", "CheckBoxZip",
                               "CheckBoxJar", "CheckBoxPk3",  "CheckBoxPk4",  "CheckBoxPak"};
        for (const char* b : boxes) QVERIFY2(Box(b), b);
        f.FormShow();
        for (const char* b : boxes) {
            QVERIFY2(!Box(b)->isChecked(), b);
            QCOMPARE(Box(b)->property("Tag").toInt(), 0);
        }

        Box("CheckBoxVur")->setChecked(true);
        Box("CheckBoxZip")->setChecked(true);
        Box("CheckBoxPk3")->setChecked(true);
        f.ButtonOK->click();
        // Three boxes were ticked, so the store reports three changed types.
        QCOMPARE(Store->Notifications, 3);  // one per changed type
        const QString apps = MimeApps();
        QVERIFY2(apps.contains("\napplication/x-vur=vur.desktop;\n"), qPrintable(apps));
        // The program is put first for ZIP, but the other program stays listed after it.
        QVERIFY2(apps.contains("\napplication/zip=vur.desktop;other.desktop;\n"), qPrintable(apps));
        QVERIFY(apps.contains("\napplication/x-pk3=vur.desktop;\n"));
        QVERIFY(apps.contains("[Added Associations]\ntext/plain=editor.desktop;\n"));
        QVERIFY(apps.contains("image/png=viewer.desktop;\n"));
        // The existing Default Applications section is extended rather than a second one added.
        QCOMPARE(apps.count("[Default Applications]"), 1);

        const QString desktop = QString::fromUtf8(ReadFile(P("data/applications/vur.desktop")));
        QVERIFY2(desktop.contains("\nExec=\"/opt/my apps/vur\" %f\n"), qPrintable(desktop));
        QVERIFY(desktop.contains("MimeType=application/x-vur;application/x-feno;"));
        // The archives read through libarchive: offered, never made the default.
        QVERIFY2(desktop.contains(";application/x-compressed-tar;"), qPrintable(desktop));
        QVERIFY(desktop.contains(";application/x-7z-compressed;"));
        // The libarchive types are listed in MimeType but get no default entry in mimeapps.list.
        QVERIFY(!apps.contains("application/x-compressed-tar="));
        const QString mime =
            QString::fromUtf8(ReadFile(P("data/mime/packages/vur-archives.xml")));
        for (const char* glob : {"*.vur", "*.feno", "*.drav", "*.pk3", "*.pk4"})
            QVERIFY2(mime.contains(QString("<glob pattern=\"%1\"/>").arg(glob)), glob);
        // Types the shared MIME database has are not defined again.
        QVERIFY(!mime.contains("*.zip") && !mime.contains("*.jar") && !mime.contains("*.pak"));
        // The package XML defines only the types it adds; PAK is not among them.
        QVERIFY(!mime.contains("application/x-pak"));

        // The next showing reads the defaults back.
        f.FormShow();
        for (const char* b : boxes) {
            const bool on = QByteArray(b) == "CheckBoxVur" || QByteArray(b) == "CheckBoxZip" ||
                            QByteArray(b) == "CheckBoxPk3";
            QCOMPARE(Box(b)->isChecked(), on);
            QCOMPARE(Box(b)->property("Tag").toInt(), on ? 1 : 0);
        }

        // OK without changes on the Integration page writes no desktop
        // file and notifies nothing (a method change alone is no reason).
        QVERIFY(QFile::remove(P("data/applications/vur.desktop")));
        f.FormShow();
        f.ComboBoxMethod->setCurrentIndex(1);
        f.ButtonOK->click();
        // Only the method changed, so the count stays at 3 and the deleted desktop file is not
        // recreated.
        QCOMPARE(Store->Notifications, 3);
        QVERIFY(!QFile::exists(P("data/applications/vur.desktop")));
        QCOMPARE(f.ComboBoxMethod->property("Tag").toInt(), 1);
        // A change there writes them again.
        f.FormShow();
        Box("CheckBoxPak")->setChecked(true);
        f.ButtonOK->click();
        // Ticking PAK is a change on the Integration page, so the store notifies once more and the
        // desktop file is written again.
        QCOMPARE(Store->Notifications, 4);
        QVERIFY(QFile::exists(P("data/applications/vur.desktop")));
        QVERIFY(MimeApps().contains("\napplication/x-pak=vur.desktop;\n"));
        f.FormShow();
        Box("CheckBoxPak")->setChecked(false);
        f.ButtonOK->click();
        QCOMPARE(Store->Notifications, 5);
        // Ticking and then unticking PAK added two notifications. Setting the count back to 3 lets
        // the next step expect 3 + 2 = 5 for withdrawing VUR and ZIP.
        Store->Notifications = 3;

        // Withdrawing leaves the type with no default (what was there before is not restored).
        f.FormShow();
        Box("CheckBoxVur")->setChecked(false);
        Box("CheckBoxZip")->setChecked(false);
        f.ButtonOK->click();
        // Two types were withdrawn, so 3 + 2 = 5.
        QCOMPARE(Store->Notifications, 5);
        const QString after = MimeApps();
        QVERIFY2(!after.contains("application/x-vur"), qPrintable(after));
        QVERIFY2(!after.contains("application/zip"), qPrintable(after));
        // PK3 was not touched and keeps its default.
        QVERIFY(after.contains("\napplication/x-pk3=vur.desktop;\n"));
        f.FormShow();
        QVERIFY(!Box("CheckBoxVur")->isChecked() && !Box("CheckBoxZip")->isChecked());
        QVERIFY(Box("CheckBoxPk3")->isChecked());

        // Cancel writes nothing.
        Box("CheckBoxPak")->setChecked(true);
        // Cancel after ticking PAK leaves both mimeapps.list and the notification count as they
        // were.
        f.ButtonCancel->click();
        QVERIFY(!MimeApps().contains("application/x-pak"));
        QCOMPARE(Store->Notifications, 5);
    }

    void associationStateComesFromTheFirstDefault() {
        TFormSettings& f = NewForm();
        // The file is written after the form is built, which shows that the state is read when the
        // form is shown. A box counts as ticked only when vur.desktop is the first entry for its
        // type.
        WriteFile(P("config/mimeapps.list"),
                  "[Default Applications]\napplication/x-feno=other.desktop;vur.desktop;\n"
                  "application/x-drav = vur.desktop\n");
        f.FormShow();
        QVERIFY(!Box("CheckBoxFeno")->isChecked());  // we are not the default
        QVERIFY(Box("CheckBoxDrav")->isChecked());
    }

    void anInstalledProgramKeepsItsInstalledEntry() {
        // The installed entry names this program: no user copy hides it.
        WriteFile(P("sys/applications/vur.desktop"), QByteArray::fromStdString(DesktopEntry(kProgram)));
        // Set before NewForm so that the new store sees the fake installed entry.
        qputenv("XDG_DATA_DIRS", P("sys").toUtf8());
        TFormSettings& f = NewForm();
        f.FormShow();
        Box("CheckBoxVur")->setChecked(true);
        f.ButtonOK->click();
        // The installed entry runs this program, so no user copy is written; the default and the
        // MIME package are still written.
        QVERIFY(!QFile::exists(P("data/applications/vur.desktop")));
        QVERIFY(MimeApps().contains("\napplication/x-vur=vur.desktop;\n"));
        QVERIFY(QFile::exists(P("data/mime/packages/vur-archives.xml")));
        // One that names another program (an older copy elsewhere) does not count.
        WriteFile(P("sys/applications/vur.desktop"), QByteArray::fromStdString(DesktopEntry("/elsewhere/vur")));
        f.FormShow();
        Box("CheckBoxVur")->setChecked(false);
        f.ButtonOK->click();
        qunsetenv("XDG_DATA_DIRS");
        // Now the installed entry runs a different path, so the user copy is written again.
        QVERIFY(QFile::exists(P("data/applications/vur.desktop")));
    }

    void aRefusedWriteIsReported() {
        // A file named "config" stands where the config folder must go, so mimeapps.list cannot be
        // created below it.
        WriteFile(P("config"), "a file where the folder should be");
        TFormSettings& f = NewForm();
        f.FormShow();
        Box("CheckBoxVur")->setChecked(true);
        QSignalSpy failed(&f, &TFormSettings::Failed);
        f.ButtonOK->click();
        QCOMPARE(failed.size(), 1);
        // Failed is emitted once, and its first argument names the file that could not be created.
        QCOMPARE(failed[0][0].toString(), "Cannot create " + P("config/mimeapps.list"));
    }

    void mimeAppsEditsKeepTheRestOfTheFile() {
        const struct {
            const char* Before;
            const char* Value;
            const char* After;
        } cases[] = {
            {"", "vur.desktop;", "[Default Applications]\napplication/x-vur=vur.desktop;\n"},
            {"[Other]\nk=v\n", "vur.desktop;",
             "[Other]\nk=v\n\n[Default Applications]\napplication/x-vur=vur.desktop;\n"},
            {"[Default Applications]\na/b=x;\n\n[Other]\nk=v\n", "vur.desktop;",
             "[Default Applications]\na/b=x;\napplication/x-vur=vur.desktop;\n\n[Other]\nk=v\n"},
            {"[Default Applications]\napplication/x-vur=old;\na/b=x;\n", "",
             "[Default Applications]\na/b=x;\n"},
            {"[Other]\napplication/x-vur=keep;\n", "", "[Other]\napplication/x-vur=keep;\n"},
        };
        // The cases cover five situations: an empty file gets a new section; a file without the
        // section gets it appended after a blank line; a value is added at the end of an existing
        // section, before the blank line; an empty value removes the key; and the same key in
        // another section is left alone.
        for (const auto& c : cases)
            QCOMPARE(QString::fromStdString(MimeAppsWithDefault(c.Before, "application/x-vur", c.Value)),
                     QString(c.After));
    }

    void desktopEntryQuotesTheProgramPath() {
        const struct {
            const char* Path;
            const char* Exec;
        } cases[] = {
            {"/usr/bin/vur", "Exec=\"/usr/bin/vur\" %f\n"},
            {"/home/a b/100%/vur", "Exec=\"/home/a b/100%%/vur\" %f\n"},
            {"/x/$y\"z", "Exec=\"/x/\\\\$y\\\\\"z\" %f\n"},
            {"/x\\y", "Exec=\"/x\\\\\\\\y\" %f\n"},
        };
        // Percent signs are doubled. "$" and a double quote each get a backslash, and desktop-file
        // escaping then doubles every backslash, so one backslash in the path becomes four.
        for (const auto& c : cases) {
            const QString entry = QString::fromStdString(DesktopEntry(c.Path));
            QVERIFY2(entry.contains(c.Exec), qPrintable(entry));
        }
    }
};

// Supplies the main function, which runs every private slot as a test, with init and cleanup
// around each one.
QTEST_MAIN(TSettingsTest)
#include "settings_test.moc"
