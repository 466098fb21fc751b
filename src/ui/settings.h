// SPDX-License-Identifier: MIT
// TFormSettings: the compression method, the filter switch and the file associations.
#pragma once

#include <QDialog>

#include <memory>

#include "core/worker.h"
#include "ui/associations.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTabWidget;

namespace vur {

// Committed values live in the "Tag" property of ComboBoxMethod (method
// index, 4 "Best" at start), CheckBoxUseFilters (1 at start),
// CheckBoxFollowLinks (0 at start) and each
// file-type check box (1 when the type was associated when the dialog last
// opened); the visible controls are an editing copy that FormShow fills and
// ButtonOKClick commits. Nothing of the compression choice is stored.
class TFormSettings : public QDialog {
    Q_OBJECT
public:
    // store: where associations live (the freedesktop one when null).
    explicit TFormSettings(QWidget* parent = nullptr,
                           std::unique_ptr<TAssociationStore> store = nullptr);
    ~TFormSettings() override;

    // The committed compression values, for the next operation.
    TCompressionSettings CompressionSettings() const;
    // The committed "follow links" choice, for the next add operation.
    bool FollowLinks() const;

    QTabWidget* PageControl = nullptr;
    QComboBox* ComboBoxMethod = nullptr;
    QCheckBox* CheckBoxUseFilters = nullptr;
    QCheckBox* CheckBoxFollowLinks = nullptr;
    QCheckBox* FileTypeBoxes[8] = {};  // CheckBoxVur ... CheckBoxPak, in kFileTypes order
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

signals:
    // A write the desktop refused; the window shows it and ends the program.
    void Failed(const QString& text);

public slots:
    void FormShow();
    void ComboBoxMethodChange();
    void ButtonOKClick();
    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetAssociation(bool before, bool now, const TFileType& type);

    std::unique_ptr<TAssociationStore> Store;
};

}  // namespace vur
