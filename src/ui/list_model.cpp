// SPDX-License-Identifier: MIT
// The entry list's model.
#include "ui/list_model.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStyle>

namespace vur {

const int TListModel::kColumnWidths[colCount] = {200, 90, 90, 110, 90, 200};

namespace {
const char* const kHeaders[TListModel::colCount] = {"Name", "Size", "Packed", "Method", "CRC",
                                                    "Path"};
}

TListModel::TListModel(QObject* parent)
    : QAbstractTableModel(parent), GroupSeparator(QLocale().groupSeparator().toStdString()) {}

void TListModel::SetRows(std::vector<TListRow> rows) {
    beginResetModel();
    RowList = std::move(rows);
    endResetModel();
}

void TListModel::Clear() { SetRows({}); }

int TListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(RowList.size());
}

int TListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : colCount;
}

QString TListModel::Text(int row, int column) const {
    const TListRow& r = RowList[size_t(row)];
    switch (column) {
    case colName: return QString::fromStdString(r.Name);
    case colSize: return QString::fromStdString(FormatGrouped(r.Size, GroupSeparator));
    case colPacked: return QString::fromStdString(FormatGrouped(r.Packed, GroupSeparator));
    case colMethod: return QString::fromStdString(r.Method);
    case colCrc: return QString::fromStdString(r.Crc);
    case colPath: return QString::fromStdString(r.Path);
    default: return {};
    }
}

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

QVariant TListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(RowList.size())) return {};
    switch (role) {
    case Qt::DisplayRole: return Text(index.row(), index.column());
    case Qt::DecorationRole:
        if (index.column() == colName)
            return IconFor(QString::fromStdString(RowList[size_t(index.row())].Name));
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

}  // namespace vur
