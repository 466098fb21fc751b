// SPDX-License-Identifier: MIT
// The freedesktop association store: desktop entry, MIME package and mimeapps.list.
#include "ui/associations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <sstream>
#include <vector>

#include "base/error.h"

namespace vur {

namespace {

const char kDefaultGroup[] = "[Default Applications]";

std::string EnvOr(const char* name, const std::string& fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toStdString();
}

std::string Home() { return QDir::homePath().toStdString(); }

std::string ReadText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Replaces the file as a whole, so that a reader never sees half of it.
void WriteText(const std::string& path, const std::string& text) {
    const QString p = QString::fromStdString(path);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QSaveFile f(p);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(text.data(), qint64(text.size())) != qint64(text.size()) || !f.commit())
        throw VurError("Cannot create " + path);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool IsGroup(const std::string& line) {
    const std::string t = Trim(line);
    return !t.empty() && t.front() == '[';
}

// The key of a "key=value" line, or empty.
std::string KeyOf(const std::string& line) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) return {};
    return Trim(line.substr(0, eq));
}

void RunIfPresent(const QString& tool, const QStringList& args) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) return;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(exe, args);
    p.waitForFinished(30000);
}

}  // namespace

std::string MimeAppsDefault(const std::string& text, const std::string& mimeType) {
    bool inGroup = false;
    for (const std::string& line : Lines(text)) {
        if (IsGroup(line)) {
            inGroup = Trim(line) == kDefaultGroup;
            continue;
        }
        if (inGroup && KeyOf(line) == mimeType) return Trim(line.substr(line.find('=') + 1));
    }
    return {};
}

std::string MimeAppsWithDefault(const std::string& text, const std::string& mimeType,
                                const std::string& value) {
    std::vector<std::string> lines = Lines(text);
    const std::string entry = mimeType + "=" + value;
    bool inGroup = false;
    bool hasGroup = false;
    bool done = false;
    size_t groupEnd = 0;  // index after the group's last line
    for (size_t i = 0; i < lines.size() && !done; ++i) {
        if (IsGroup(lines[i])) {
            inGroup = Trim(lines[i]) == kDefaultGroup;
            if (inGroup) {
                hasGroup = true;
                groupEnd = i + 1;
            }
            continue;
        }
        if (!inGroup) continue;
        if (KeyOf(lines[i]) == mimeType) {
            if (value.empty())
                lines.erase(lines.begin() + long(i));
            else
                lines[i] = entry;
            done = true;
        } else if (!Trim(lines[i]).empty()) {
            groupEnd = i + 1;
        }
    }
    if (!done && !value.empty()) {
        if (hasGroup) {
            lines.insert(lines.begin() + long(groupEnd), entry);
        } else {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
            lines.push_back(kDefaultGroup);
            lines.push_back(entry);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

TXdgAssociationStore::TXdgAssociationStore(std::string program) : Program(std::move(program)) {}

std::string TXdgAssociationStore::DataHome() {
    return EnvOr("XDG_DATA_HOME", Home() + "/.local/share");
}

std::string TXdgAssociationStore::ConfigHome() {
    return EnvOr("XDG_CONFIG_HOME", Home() + "/.config");
}

std::string TXdgAssociationStore::DesktopFilePath() const {
    return DataHome() + "/applications/" + kDesktopFileName;
}

std::string TXdgAssociationStore::MimePackagePath() const {
    return DataHome() + "/mime/packages/" + kMimePackageName;
}

std::string TXdgAssociationStore::MimeAppsPath() const { return ConfigHome() + "/mimeapps.list"; }

bool TXdgAssociationStore::IsAssociated(const TFileType& type) {
    // The default is the first application of the list.
    const std::string list = MimeAppsDefault(ReadText(MimeAppsPath()), type.MimeType);
    return list.substr(0, list.find(';')) == kDesktopFileName;
}

// The Exec line of a desktop entry's text, or empty.
std::string ExecLine(const std::string& entry) {
    for (const std::string& line : Lines(entry))
        if (line.rfind("Exec=", 0) == 0) return line;
    return {};
}

bool TXdgAssociationStore::InstalledEntryNamesProgram() const {
    const std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    const std::string ours = ExecLine(DesktopEntry(Program));
    std::istringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (dir.empty()) continue;
        const std::string text = ReadText(dir + "/applications/" + kDesktopFileName);
        if (!text.empty()) return ExecLine(text) == ours;  // the first one found counts
    }
    return false;
}

void TXdgAssociationStore::WriteProgramEntries() {
    // An installed program has its desktop entry already; a copy of our own
    // would hide it (and name whatever program wrote it). Only a program
    // that is not installed writes its entry for the user.
    if (!InstalledEntryNamesProgram()) WriteText(DesktopFilePath(), DesktopEntry(Program));
    // The desktop's MIME cache is rebuilt only when our types change.
    const std::string xml = MimePackageXml();
    if (ReadText(MimePackagePath()) != xml) {
        WriteText(MimePackagePath(), xml);
        RunIfPresent("update-mime-database", {QString::fromStdString(DataHome() + "/mime")});
    }
}

void TXdgAssociationStore::SetDefault(const TFileType& type, bool on) {
    const std::string path = MimeAppsPath();
    const std::string text = ReadText(path);
    // Other applications in the list stay behind ours while we hold the
    // type; withdrawing leaves the type with no default at all (what was the
    // default before us is not restored).
    std::string value;
    if (on) {
        value = std::string(kDesktopFileName) + ";";
        std::istringstream in(MimeAppsDefault(text, type.MimeType));
        std::string item;
        while (std::getline(in, item, ';'))
            if (!item.empty() && item != kDesktopFileName) value += item + ";";
    }
    WriteText(path, MimeAppsWithDefault(text, type.MimeType, value));
}

void TXdgAssociationStore::NotifyChanged() {
    RunIfPresent("update-desktop-database",
                 {QString::fromStdString(DataHome() + "/applications")});
}

}  // namespace vur
