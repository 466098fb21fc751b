// SPDX-License-Identifier: MIT
// vur: the desktop program: the main window, the settings and the about box.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>
#include <QTreeView>

#include "ui/about.h"
#include "ui/list_model.h"
#include "ui/main_window.h"
#include "ui/settings.h"

namespace {

// Without a desktop session the icon theme may be the bare "hicolor", which
// has no file-type icons; the entry list then borrows Adwaita's when present.
void ChooseIconTheme() {
    const QString name = QIcon::themeName();
    if (!name.isEmpty() && name != "hicolor") return;
    for (const QString& dir : QIcon::themeSearchPaths()) {
        if (QDir(dir + "/Adwaita").exists()) {
            QIcon::setThemeName("Adwaita");
            return;
        }
    }
}

// VUR_QUIT_AFTER_OPEN: quit once the first argument is listed and shown
// (timing). VUR_SCREENSHOT=file: save a picture of the window, then quit.
// VUR_SORT: see below (pictures of a sorted list).
void ScheduleAutomation(vur::TFormMain& main) {
    // VUR_SORT=column[:desc]: sort the listed archive as a header click would.
    const QString sortBy = qEnvironmentVariable("VUR_SORT");
    if (!sortBy.isEmpty()) {
        QTimer::singleShot(0, &main, [&main, sortBy] {
            const int column = sortBy.section(':', 0, 0).toInt();
            main.HeaderClick(column);
            if (sortBy.section(':', 1, 1) == "desc") main.HeaderClick(column);
        });
    }
    const QString shot = qEnvironmentVariable("VUR_SCREENSHOT");
    const bool quit = qEnvironmentVariableIsSet("VUR_QUIT_AFTER_OPEN");
    if (shot.isEmpty() && !quit) return;
    QTimer::singleShot(0, &main, [&main, shot] {
        // The command line's archive is opened by the first event; by now it is listed.
        if (!shot.isEmpty()) {
            main.resize(820, 400);  // wide enough to show every column
            const int rows = main.Model()->rowCount();
            if (rows > 1) {
                main.List()->setCurrentIndex(main.Model()->index(1, 0));
                main.List()->selectionModel()->select(
                    main.Model()->index(1, 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
            main.List()->setFocus();
            QTimer::singleShot(300, &main, [&main, shot] {
                main.grab().save(shot);
                QApplication::quit();
            });
            return;
        }
        QApplication::processEvents();
        main.List()->repaint();
        std::printf("listed %d entries\n", main.Model()->rowCount());
        QApplication::quit();
    });
}

const char kUsage[] =
    "Usage: vur [ARCHIVE | FOLDER]\n"
    "The VUR archiver's window.\n"
    "\n"
    "  ARCHIVE        open and list an archive (VUR, ZIP, JAR, PK3, PK4, PAK, FENO, DRAV,\n"
    "                 or a self-extracting program that carries VUR or ZIP)\n"
    "  FOLDER         make a new archive of the folder (the name is asked for)\n"
    "  -h, --help     show this text and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "Further arguments are ignored. The command-line tool is vurc.\n";

// --help and --version are answered before the window (and a display) is needed.
bool AnswerInfoOption(int argc, char** argv, int& exitCode) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--") == 0) break;
        if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kUsage, stdout);
            exitCode = 0;
            return true;
        }
        if (std::strcmp(a, "-v") == 0 || std::strcmp(a, "--version") == 0) {
            std::printf("vur %s\n", VUR_VERSION);
            exitCode = 0;
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int exitCode = 0;
    if (AnswerInfoOption(argc, argv, exitCode)) return exitCode;
    QApplication app(argc, argv);
    QApplication::setApplicationVersion(VUR_VERSION);
    QApplication::setApplicationName("VUR");
    ChooseIconTheme();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    if (!args.isEmpty() && args.first() == "--") args.removeFirst();

    // In this order: the window, then the boxes whose values its operations read.
    vur::TFormMain main(args);
    vur::TFormSettings settings(&main);
    vur::TFormAbout about(&main);
    main.SetForms(&settings, &about);
    main.show();
    ScheduleAutomation(main);
    return app.exec();
}
