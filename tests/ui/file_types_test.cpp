// SPDX-License-Identifier: MIT
// The window's type table and the desktop files built from the format table: complete, consistent, valid.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <string>

#include "formats/registry.h"
#include "ui/file_types.h"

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
};

QTEST_GUILESS_MAIN(TFileTypesTest)
#include "file_types_test.moc"
