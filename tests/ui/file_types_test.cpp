// SPDX-License-Identifier: MIT
// The window's type table and the desktop files built from the format table: complete, consistent, valid.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <string>

#include "formats/registry.h"
#include "ui/file_types.h"
#include "ui/save_types.h"

using namespace vur;

namespace {

bool WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// Runs a checking tool; its output on failure.
QString RunTool(const QString& program, const QStringList& args, bool* ok) {
    QProcess p;
    p.start(program, args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

}  // namespace

class TFileTypesTest : public QObject {
    Q_OBJECT

private slots:
    // Each check box stands for an extension a reader opens, and two check
    // boxes never register the same MIME type (they would undo each other's
    // default application).
    void everyTypeIsOpenedAndDistinct() {
        std::set<std::string> mimes;
        for (const TFileType& t : kFileTypes) {
            bool opened = false;
            for (const FormatInfo& f : Formats())
                for (const std::string& e : f.Extensions) opened = opened || e == t.Extension;
            QVERIFY2(opened, t.Extension);
            QVERIFY2(t.MimeType && mimes.insert(t.MimeType).second, t.Extension);
        }
    }

    // A format with a MIME type is offered to the desktop, window check box
    // or not.
    void desktopEntryListsEveryFormat() {
        const std::string entry = DesktopEntry("/usr/bin/vur");
        const auto line = entry.find("\nMimeType=");
        QVERIFY(line != std::string::npos);
        const std::string list = entry.substr(line + 10, entry.find('\n', line + 1) - line - 10);
        for (const FormatInfo& f : Formats())
            if (f.MimeType) QVERIFY2(list.find(std::string(f.MimeType) + ";") != std::string::npos, f.Name);
        for (const TFileType& t : kFileTypes)
            QVERIFY2(list.find(std::string(t.MimeType) + ";") != std::string::npos, t.Extension);
    }

    // The installed files pass the desktop's own checkers.
    void desktopFilesAreValid() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString desktop = dir.filePath("vur.desktop");
        QVERIFY(WriteText(desktop, DesktopEntry("/opt/my apps/vur")));
        QVERIFY(QDir().mkpath(dir.filePath("mime/packages")));
        QVERIFY(WriteText(dir.filePath("mime/packages/vur-archives.xml"), MimePackageXml()));
        bool ok = false;
        if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
            const QString out = RunTool("desktop-file-validate", {desktop}, &ok);
            QVERIFY2(ok && out.trimmed().isEmpty(), qPrintable(out));
        }
        if (QStandardPaths::findExecutable("update-mime-database").isEmpty())
            QSKIP("update-mime-database is not installed");
        const QString out = RunTool("update-mime-database", {dir.filePath("mime")}, &ok);
        QVERIFY2(ok && !out.contains("rror"), qPrintable(out));
        // Each type our package defines is known afterwards, found by its glob.
        QFile globs(dir.filePath("mime/globs2"));
        QVERIFY(globs.open(QIODevice::ReadOnly));
        const QString known = QString::fromUtf8(globs.readAll());
        for (const TFileType& t : kFileTypes)
            if (t.OwnPackage)
                QVERIFY2(known.contains(QString("%1:*%2").arg(t.MimeType, t.Extension)), t.Extension);
    }

    // The New Archive dialog offers every extension VUR writes, each under
    // the type it writes, and gives a bare name the chosen type's.
    void saveTypesCoverTheWritableExtensions() {
        std::set<std::string> offered;
        for (const TSaveType& t : SaveTypes())
            for (const std::string& e : t.Extensions) {
                QVERIFY2(WriteFormatForName("a" + e) == t.Format, e.c_str());
                QVERIFY2(t.Label.find("*" + e) != std::string::npos, t.Label.c_str());
                offered.insert(e);
            }
        QCOMPARE(offered.size(), WritableExtensions().size());
        QCOMPARE(SaveTypes().front().Label, std::string("VUR archive (*.vur)"));
    }

    void typedNamesGetTheChosenTypesExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("swapped");  // after switching to that type in the dialog
        QTest::newRow("bare, VUR") << "/d/name" << 0 << "/d/name.vur" << "/d/name";
        QTest::newRow("bare, ZIP") << "/d/name" << 1 << "/d/name.zip" << "/d/name";
        QTest::newRow("bare, tar.gz") << "/d/name" << 3 << "/d/name.tar.gz" << "/d/name";
        QTest::newRow("other extension") << "/d/notes.txt" << 7 << "/d/notes.txt.7z" << "/d/notes.txt";
        QTest::newRow("own extension kept") << "/d/a.zip" << 1 << "/d/a.zip" << "/d/a.zip";
        QTest::newRow("the name decides") << "/d/a.TAR.XZ" << 1 << "/d/a.TAR.XZ" << "/d/a.zip";
        QTest::newRow("proposed .vur, ZIP") << "/d/NewArchive.vur" << 1 << "/d/NewArchive.vur" << "/d/NewArchive.zip";
        QTest::newRow("tgz to tar") << "x.tgz" << 2 << "x.tgz" << "x.tar";
        QTest::newRow("a folder's dots") << "/d.zip/name" << 1 << "/d.zip/name.zip" << "/d.zip/name";
        QTest::newRow("only an extension") << "/d/.zip" << 1 << "/d/.zip.zip" << "/d/.zip";
    }

    void typedNamesGetTheChosenTypesExtension() {
        QFETCH(QString, typed);
        QFETCH(int, type);
        QFETCH(QString, saved);
        QFETCH(QString, swapped);
        const TSaveType& t = SaveTypes()[size_t(type)];
        QCOMPARE(QString::fromStdString(NameForSaveType(typed.toStdString(), t)), saved);
        QCOMPARE(QString::fromStdString(SwapSaveTypeExtension(typed.toStdString(), t)), swapped);
    }
};

QTEST_GUILESS_MAIN(TFileTypesTest)
#include "file_types_test.moc"
