// SPDX-License-Identifier: MIT
// The entry list's model: the listed rows of the open archive, six columns, icons by extension.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/archive.h"

class QMimeData;

namespace vur {

// The rows are kept compact (one 40-byte record per entry, the names packed
// in large blocks, neither ever moved or copied as the list grows), so that
// archives with millions of entries list in little memory. What the view shows is a view: sorting and the filter
// reorder and hide rows without touching the entries, which stay in archive
// order (Entry(row) gives a shown row's place in the archive).
class TListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colSize, colPacked, colMethod, colCrc, colPath, colCount };
    static const int kColumnWidths[colCount];

    explicit TListModel(QObject* parent = nullptr);

    // Replaces every row in one reset (the view repaints once); archive
    // order, no sorting, no filter.
    void SetRows(std::vector<TListRow> rows);
    void Clear();
    // The same, a row at a time as the archive is read: BeginRows, AddRow
    // for each row in archive order, EndRows.
    void BeginRows();
    void AddRow(const TListRow& row);
    void EndRows();

    // Entries of the archive (shown or not), in archive order.
    size_t EntryCount() const { return Entries.size(); }
    // The archive index of a shown row.
    size_t Entry(int row) const { return Viewed ? View[size_t(row)] : size_t(row); }
    // The whole entry name ('\' between folders), and its sizes.
    std::string FullName(size_t entry) const;
    int64_t Size(size_t entry) const { return Entries[entry].Size; }
    int64_t Packed(size_t entry) const { return Entries[entry].Packed; }

    // Sorting: by a column (numbers as numbers, names naturally), or in
    // archive order with column -1. Selections survive it.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return SortedBy; }
    Qt::SortOrder SortOrder() const { return SortDirection; }
    // Shows only the entries whose full name contains text (any case);
    // empty shows every entry.
    void SetFilter(const QString& text);
    const QString& Filter() const { return FilterText; }
    bool Filtered() const { return !FilterText.isEmpty(); }

    // Bytes the rows hold beyond the names' own bytes (measured by a test).
    size_t BytesBeyondNames() const;
    size_t NameBytes() const { return NameBlockBytes; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Dragging rows out: the window makes the data (entries in archive order).
    std::function<QMimeData*(const std::vector<size_t>& entries)> DragData;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The text of a cell of a shown row, as shown (control characters escaped).
    QString Text(int row, int column) const;
    // The small icon of a file name's extension, from the desktop's icon theme.
    QIcon IconFor(const QString& name) const;

private:
    struct TEntry {
        const char* Name = nullptr;  // the full name, in a block of NameBlocks
        uint32_t PathLength = 0;
        uint32_t NameLength = 0;  // of the file-name part after the path
        int64_t Size = 0;
        int64_t Packed = 0;
        uint32_t Crc = 0;
        uint16_t Method = 0;   // index into Methods
        uint8_t Flags = 0;     // fHasCrc, fEncrypted
    };
    enum : uint8_t { fHasCrc = 1, fEncrypted = 2 };

    std::string_view NamePart(const TEntry& e) const;
    std::string_view PathPart(const TEntry& e) const;
    QString EntryText(size_t entry, int column) const;
    // Rebuilds View from the filter and the sort, keeping selections.
    void Rebuild();

    std::deque<TEntry> Entries;        // grows in blocks: nothing moves
    std::vector<std::unique_ptr<char[]>> NameBlocks;  // every full name, one after another
    size_t NameBlockSize = 0;          // size of the last block
    size_t NameBlockFree = 0;          // bytes left in it
    size_t NameBlockBytes = 0;
    std::vector<std::string> Methods;  // the distinct method texts
    std::unordered_map<std::string, uint16_t> MethodIndex;  // while rows are added
    std::vector<uint32_t> View;        // shown rows -> entries (unless archive order, all shown)
    bool Viewed = false;               // View is in use
    int SortedBy = -1;
    Qt::SortOrder SortDirection = Qt::AscendingOrder;
    QString FilterText;
    std::string GroupSeparator;
    QMimeDatabase Mime;
    mutable QHash<QString, QIcon> IconCache;  // by lower-case extension
};

// Natural order of names: digit runs compare as numbers, letters without
// regard to case; ties fall back to the bytes. Negative, 0 or positive.
int NaturalCompare(std::string_view a, std::string_view b);

}  // namespace vur
