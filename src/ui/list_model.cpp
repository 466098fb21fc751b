// SPDX-License-Identifier: MIT
// The entry list's model: compact rows, the sorted and filtered view, drag data.
#include "ui/list_model.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/escape.h"

namespace vur {

// Starting pixel widths of the six columns, in TColumn order. The window applies them when it
// builds the list, and widths saved from an earlier run then override them.
const int TListModel::kColumnWidths[colCount] = {200, 90, 90, 110, 90, 200};

namespace {

// Column captions, indexed by section in headerData, in the same order as TColumn.
const char* const kHeaders[TListModel::colCount] = {"Name", "Size", "Packed", "Method", "CRC",
                                                    "Path"};

// Folds only the ASCII letters A to Z. Bytes of UTF-8 multibyte sequences pass through unchanged,
// so non-ASCII text is compared byte for byte and case is not folded there.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Builds the QString from a pointer and a length because the names in the blocks are packed one
// after another with no terminating zero.
QString FromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Case-insensitive search of an ASCII needle (already lower case).
bool ContainsAscii(std::string_view hay, std::string_view needle) {
    // An empty needle matches every name, so sorting with no filter text still puts every entry
    // into the view.
    if (needle.empty()) return true;
    // Only the haystack byte is lowered inside the predicate; Rebuild lowers the needle once
    // beforehand with toLower.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                       [](char h, char n) { return Lower(h) == n; }) != hay.end();
}

}  // namespace

// Example: "file2" against "file10" has equal letters up to the digits, then runs "2" and "10" of
// lengths 1 and 2, so the result is -1. "a007" against "a7" ties on the numbers and ends both
// strings together, so the byte comparison decides: '0' is less than '7', giving -1.
int NaturalCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Compare the digit runs as numbers: skip leading zeros, then
            // the longer run is larger, then the first differing digit.
            size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            // Leading zeros are skipped but at least one digit is kept (is + 1 < ie), so "000"
            // counts as the one-digit number 0.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            // After the zeros are dropped, the longer run is the larger number, and its digits
            // need no further look.
            if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
            for (size_t k = 0; k < ie - is; ++k)
                if (a[is + k] != b[js + k]) return a[is + k] < b[js + k] ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const unsigned char ca = static_cast<unsigned char>(Lower(a[i]));
        const unsigned char cb = static_cast<unsigned char>(Lower(b[j]));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One string ran out first: that one is a prefix of the other and sorts first, so "a" comes
    // before "a1".
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Names equal apart from letter case or leading zeros still get an order from their raw bytes,
    // so 0 is returned only for identical strings. Example: "A.txt" against "a.txt" gives -1,
    // since 'A' is 65 and 'a' is 97.
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The group separator is read from the default locale once, here, and reused for every size cell.
TListModel::TListModel(QObject* parent)
    : QAbstractTableModel(parent), GroupSeparator(QLocale().groupSeparator().toStdString()) {}

namespace {
// Names are packed into blocks of 1 MiB (2 to the 20th bytes).
constexpr size_t kNameBlock = size_t(1) << 20;
}

// The rows are taken by value and each row's strings are released right after AddRow has copied
// its name into a block, so the listing and the compact store never both hold every name at the
// same time.
void TListModel::SetRows(std::vector<TListRow> rows) {
    BeginRows();
    for (TListRow& r : rows) {
        AddRow(r);
        std::string().swap(r.Name);  // give each row's memory back as it goes
        std::string().swap(r.FullName);
        std::string().swap(r.Path);
    }
    rows.clear();
    rows.shrink_to_fit();
    EndRows();
}

// Starts a model reset that must be ended by EndRows. Swapping with empty containers releases
// their memory, where clear alone could keep it. Sort and filter go back to archive order with no
// filter text.
void TListModel::BeginRows() {
    beginResetModel();
    std::deque<TEntry>().swap(Entries);
    NameBlocks.clear();
    NameBlocks.shrink_to_fit();
    NameBlockFree = 0;
    NameBlockBytes = 0;
    Methods.clear();
    MethodIndex.clear();
    View.clear();
    View.shrink_to_fit();
    Viewed = false;
    SortedBy = -1;
    SortDirection = Qt::AscendingOrder;
    FilterText.clear();
}

// The full name is appended to the last block with no terminator, and the entry keeps a pointer
// into that block. Example: with 10 bytes free and a 12-byte name, a new 1 MiB block is started
// and the 10 bytes are left unused. A 3 MiB name gets a 3 MiB block that it fills, so the next
// name opens a fresh block.
void TListModel::AddRow(const TListRow& r) {
    const size_t length = r.FullName.size();
    if (NameBlocks.empty() || length > NameBlockFree) {
        // A new block (left uninitialised: untouched pages cost nothing); a
        // name longer than a block gets one of its own size.
        const size_t size = std::max(kNameBlock, length);
        NameBlocks.push_back(std::unique_ptr<char[]>(new char[size]));
        NameBlockSize = size;
        NameBlockFree = size;
        NameBlockBytes += size;
    }
    // The first unused byte of the last block: its start plus the bytes already taken.
    char* at = NameBlocks.back().get() + (NameBlockSize - NameBlockFree);
    if (length > 0) std::memcpy(at, r.FullName.data(), length);
    NameBlockFree -= length;

    TEntry e;
    e.Name = at;
    // The path length is capped at the full name's length so that NameLength cannot wrap below
    // zero. Example: a 9-byte full name with a 4-byte path gives PathLength 4 and NameLength 5.
    const size_t path = std::min(r.Path.size(), length);
    e.PathLength = uint32_t(path);
    e.NameLength = uint32_t(length - path);
    e.Size = r.Size;
    e.Packed = r.Packed;
    // The listing marks an encrypted entry by " *" after its name.
    if (r.Name.size() == e.NameLength + 2 && r.Name.compare(e.NameLength, 2, " *") == 0)
        e.Flags |= fEncrypted;
    // An empty CRC text leaves fHasCrc unset, so the CRC cell stays blank; any other text is
    // parsed as hexadecimal.
    if (!r.Crc.empty()) {
        e.Flags |= fHasCrc;
        e.Crc = uint32_t(std::strtoul(r.Crc.c_str(), nullptr, 16));
    }
    // Each distinct method text is stored once in Methods, and entries keep only its 16-bit index.
    // MethodIndex finds a known text while rows are being added.
    auto it = MethodIndex.find(r.Method);
    if (it == MethodIndex.end()) {
        const uint16_t index = uint16_t(std::min<size_t>(Methods.size(), 0xFFFF));
        if (Methods.size() < 0xFFFF) Methods.push_back(r.Method);
        it = MethodIndex.emplace(r.Method, index).first;
    }
    e.Method = it->second;
    Entries.push_back(e);
}

// The text-to-index map is needed only while rows are added, so it is released before the views
// are told the reset is over.
void TListModel::EndRows() {
    MethodIndex.clear();
    endResetModel();
}

// Clearing is a full reset with no rows, which also drops the sort and the filter.
void TListModel::Clear() { SetRows({}); }

// The path is the leading PathLength bytes of the stored full name.
std::string_view TListModel::PathPart(const TEntry& e) const {
    return std::string_view(e.Name, e.PathLength);
}

// The file name follows the path directly in the same bytes.
std::string_view TListModel::NamePart(const TEntry& e) const {
    return std::string_view(e.Name + e.PathLength, e.NameLength);
}

std::string TListModel::FullName(size_t entry) const {
    const TEntry& e = Entries[entry];
    return std::string(e.Name, size_t(e.PathLength) + e.NameLength);
}

// An estimate of the memory the entries, the view, the method texts and the block pointers take.
size_t TListModel::BytesBeyondNames() const {
    size_t methods = 0;
    for (const std::string& m : Methods) methods += sizeof m + m.capacity();
    // The deque's blocks hold 512 bytes of whole records, plus one pointer each in its map.
    constexpr size_t perBlock = std::max<size_t>(1, 512 / sizeof(TEntry));
    // Example on a 64-bit build: a 40-byte TEntry gives 12 records per 512-byte block, so 25
    // entries take 3 blocks, or 3 × (512 + 8) = 1,560 bytes.
    const size_t blocks = (Entries.size() + perBlock - 1) / perBlock;
    return blocks * (512 + sizeof(void*)) + View.capacity() * sizeof(uint32_t) + methods +
           NameBlocks.capacity() * sizeof(NameBlocks[0]);
}

// A flat table: an index with a valid parent has no children. With a view, only the shown rows
// count; without one, every entry is a row in archive order.
int TListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(Viewed ? View.size() : Entries.size());
}

int TListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

// The name is escaped by ShowText and the " *" mark of an encrypted entry is put back after it. A
// CRC is shown as eight upper-case hex digits, zero-padded: 0x1a2b shows as "00001A2B".
QString TListModel::EntryText(size_t entry, int column) const {
    const TEntry& e = Entries[entry];
    switch (column) {
    case colName: {
        QString name = QString::fromStdString(ShowText(NamePart(e)));
        if (e.Flags & fEncrypted) name += " *";
        return name;
    }
    case colSize: return QString::fromStdString(FormatGrouped(e.Size, GroupSeparator));
    case colPacked: return QString::fromStdString(FormatGrouped(e.Packed, GroupSeparator));
    case colMethod: return QString::fromStdString(ShowText(Methods[e.Method]));
    case colCrc:
        if (!(e.Flags & fHasCrc)) return {};
        return QString("%1").arg(e.Crc, 8, 16, QChar('0')).toUpper();
    case colPath: return QString::fromStdString(ShowText(PathPart(e)));
    default: return {};
    }
}

QString TListModel::Text(int row, int column) const { return EntryText(Entry(row), column); }

// Icons are cached by lower-case extension, so each extension is looked up once. The search goes
// from the type's own icon to its generic icon, then a plain text icon, then the style's file
// icon.
QIcon TListModel::IconFor(const QString& name) const {
    QString file = name;
    if (file.endsWith(" *")) file.chop(2);  // the encrypted mark is not part of the name
    const QString ext = QFileInfo(file).suffix().toLower();
    auto it = IconCache.constFind(ext);
    if (it != IconCache.constEnd()) return *it;
    // Looked up by extension alone: the file need not exist.
    const QMimeType type = Mime.mimeTypeForFile("x." + ext, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QIcon::fromTheme("text-x-generic");
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    IconCache.insert(ext, icon);
    return icon;
}

// Rows at or beyond rowCount are refused, because a view can hold indexes from before the last
// rebuild. The tooltip of the name and path columns is the whole entry name.
QVariant TListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == colName || index.column() == colPath)
            return QString::fromStdString(ShowText(FullName(Entry(index.row()))));
        return {};
    case Qt::DecorationRole:
        if (index.column() == colName)
            return IconFor(FromUtf8(NamePart(Entries[Entry(index.row())])));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == colSize || index.column() == colPacked)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= colCount) return {};
    if (role == Qt::DisplayRole) return QString(kHeaders[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue((section == colSize || section == colPacked ? Qt::AlignRight
                                                                               : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    return {};
}

// Every valid cell can start a drag; mimeData then builds what is dropped.
Qt::ItemFlags TListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid()) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList TListModel::mimeTypes() const { return {"text/uri-list"}; }

// A row selection yields one index per column, so six indexes per row. Sorting and removing
// duplicates turns them into one archive index per entry, in archive order: two selected rows give
// 12 indexes and 2 entries. Returning null gives Qt no data to drag.
QMimeData* TListModel::mimeData(const QModelIndexList& indexes) const {
    if (!DragData) return nullptr;
    std::vector<size_t> entries;
    for (const QModelIndex& i : indexes)
        if (i.isValid() && i.row() < rowCount()) entries.push_back(Entry(i.row()));
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    if (entries.empty()) return nullptr;
    return DragData(entries);
}

// A column outside 0 to colCount - 1, such as -1, returns the list to archive order.
void TListModel::sort(int column, Qt::SortOrder order) {
    SortedBy = column >= 0 && column < colCount ? column : -1;
    SortDirection = order;
    Rebuild();
}

// The same text again changes nothing, so no rebuild and no layout signals.
void TListModel::SetFilter(const QString& text) {
    if (text == FilterText) return;
    FilterText = text;
    Rebuild();
}

// The entries behind the persistent indexes are noted before View changes, because Entry(row)
// reads the old View.
void TListModel::Rebuild() {
    // Remember what the persistent indexes (selection, current row) point at.
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<size_t, int>> kept;  // entry, column
    kept.reserve(size_t(before.size()));
    for (const QModelIndex& i : before) kept.push_back({Entry(i.row()), i.column()});

    std::vector<uint32_t> view;
    // Without filter text or a sort column, View stays empty and each row number is its archive
    // index.
    if (Filtered() || SortedBy >= 0) {
        view.reserve(Entries.size());
        const QString needle = FilterText;
        // An ASCII needle is searched for in the raw UTF-8 bytes without building a QString per
        // name; any other needle converts each name and uses Qt's case-insensitive search. Both
        // needles turn '/' into '\', the separator the names use, so "docs/a" finds "docs\a".
        bool ascii = true;
        for (const QChar c : needle) ascii = ascii && c.unicode() < 128;
        std::string asciiNeedle = needle.toLower().toStdString();
        std::replace(asciiNeedle.begin(), asciiNeedle.end(), '/', '\\');
        QString wideNeedle = needle;
        wideNeedle.replace('/', '\\');
        for (size_t n = 0; n < Entries.size(); ++n) {
            const TEntry& e = Entries[n];
            const std::string_view full(e.Name, size_t(e.PathLength) + e.NameLength);
            const bool shown = ascii ? ContainsAscii(full, asciiNeedle)
                                     : FromUtf8(full).contains(wideNeedle, Qt::CaseInsensitive);
            if (shown) view.push_back(uint32_t(n));
        }
        if (SortedBy >= 0) {
            const int column = SortedBy;
            // Ties on the name are settled by the path and ties on the path by the name. In
            // ascending order entries without a CRC come before those with one. Method texts
            // compare as plain bytes, case included.
            auto less = [&](uint32_t x, uint32_t y) {
                const TEntry& a = Entries[x];
                const TEntry& b = Entries[y];
                switch (column) {
                case colName: {
                    const int c = NaturalCompare(NamePart(a), NamePart(b));
                    return c != 0 ? c < 0 : NaturalCompare(PathPart(a), PathPart(b)) < 0;
                }
                case colSize: return a.Size < b.Size;
                case colPacked: return a.Packed < b.Packed;
                case colMethod: return Methods[a.Method] < Methods[b.Method];
                case colCrc:
                    if ((a.Flags & fHasCrc) != (b.Flags & fHasCrc)) return !(a.Flags & fHasCrc);
                    return a.Crc < b.Crc;
                case colPath: {
                    const int c = NaturalCompare(PathPart(a), PathPart(b));
                    return c != 0 ? c < 0 : NaturalCompare(NamePart(a), NamePart(b)) < 0;
                }
                default: return false;
                }
            };
            // Equal keys keep archive order in both directions.
            if (SortDirection == Qt::AscendingOrder)
                std::stable_sort(view.begin(), view.end(), less);
            else
                std::stable_sort(view.begin(), view.end(),
                                 [&](uint32_t x, uint32_t y) { return less(y, x); });
        }
    }
    // The view is kept only as large as the rows it shows.
    View = std::move(view);
    View.shrink_to_fit();
    Viewed = Filtered() || SortedBy >= 0;

    // Where each remembered entry is shown now (or nowhere).
    std::vector<int> rowOf;
    // The reverse map is built only when a view exists and something must be remapped; entries the
    // filter now hides keep -1.
    if (Viewed && !kept.empty()) {
        rowOf.assign(Entries.size(), -1);
        for (size_t r = 0; r < View.size(); ++r) rowOf[View[r]] = int(r);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [entry, column] : kept) {
        // A hidden entry gets an invalid index, which drops it from the selection and the current
        // row.
        const int row = Viewed ? rowOf[entry] : int(entry);
        after.push_back(row >= 0 ? index(row, column) : QModelIndex());
    }
    // The persistent indexes are moved before layoutChanged, so the selection already points at
    // the new rows when the views repaint.
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

}  // namespace vur
