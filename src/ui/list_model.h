// SPDX-License-Identifier: MIT
// The entry list's model: the listed rows of the open archive, six columns, icons by extension.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <vector>

#include "core/archive.h"

namespace vur {

class TListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colName, colSize, colPacked, colMethod, colCrc, colPath, colCount };
    static const int kColumnWidths[colCount];

    explicit TListModel(QObject* parent = nullptr);

    // Replaces every row in one reset (the view repaints once).
    void SetRows(std::vector<TListRow> rows);
    void Clear();
    const std::vector<TListRow>& Rows() const { return RowList; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The text of a cell, as shown.
    QString Text(int row, int column) const;
    // The small icon of a file name's extension, from the desktop's icon theme.
    QIcon IconFor(const QString& name) const;

private:
    std::vector<TListRow> RowList;
    std::string GroupSeparator;
    QMimeDatabase Mime;
    mutable QHash<QString, QIcon> IconCache;  // by lower-case extension
};

}  // namespace vur
