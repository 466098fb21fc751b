// SPDX-License-Identifier: MIT
// TFormSettings: two pages, committed values in tags, associations through the store.
#include "ui/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

#include "ui/look.h"

namespace vur {

// A null store is replaced by the XDG store, given this program's executable path. The dialog owns
// whichever store it ends up with for its lifetime.
TFormSettings::TFormSettings(QWidget* parent, std::unique_ptr<TAssociationStore> store)
    : QDialog(parent),
      Store(store ? std::move(store)
                  : std::make_unique<TXdgAssociationStore>(
                        QCoreApplication::applicationFilePath().toStdString())) {
    setObjectName("FormSettings");
    setFont(FormFont());
    setWindowTitle("Settings");
    setFixedSize(320, 240);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");

    auto* compression = new QWidget;
    compression->setObjectName("TabSheetCompression");
    auto* labelMethod = new QLabel("Compression method:", compression);
    labelMethod->setObjectName("LabelMethod");
    ComboBoxMethod = new QComboBox(compression);
    ComboBoxMethod->setObjectName("ComboBoxMethod");
    ComboBoxMethod->addItems({"Store", "FENO", "BZip2", "PPMd", "Best"});
    ComboBoxMethod->setEditable(false);
    // The Tag holds the committed method index. Starting at 4 commits "Best" before the dialog is
    // ever opened, and FormShow shows that value on each open.
    ComboBoxMethod->setProperty("Tag", 4);
    labelMethod->setBuddy(ComboBoxMethod);
    CheckBoxUseFilters = new QCheckBox("Use filters", compression);
    CheckBoxUseFilters->setObjectName("CheckBoxUseFilters");
    CheckBoxUseFilters->setProperty("Tag", 1);
    // Adding a folder leaves out links to files outside it unless asked.
    CheckBoxFollowLinks = new QCheckBox("Follow links to files outside added folders", compression);
    CheckBoxFollowLinks->setObjectName("CheckBoxFollowLinks");
    CheckBoxFollowLinks->setToolTip(
        "Adds the files that symbolic links lead to, wherever they are.\n"
        "Off: links to files outside the folder being added are left out with a warning.");
    // Filters start committed on (Tag 1) and following links off (Tag 0).
    CheckBoxFollowLinks->setProperty("Tag", 0);
    auto* cl = new QVBoxLayout(compression);
    cl->addWidget(labelMethod);
    cl->addWidget(ComboBoxMethod);
    cl->addSpacing(8);
    cl->addWidget(CheckBoxUseFilters);
    cl->addSpacing(8);
    cl->addWidget(CheckBoxFollowLinks);
    cl->addStretch(1);
    PageControl->addTab(compression, "Compression");

    auto* integration = new QWidget;
    integration->setObjectName("TabSheetIntegration");
    auto* group = new QGroupBox("Associate VUR with", integration);
    group->setObjectName("GroupBoxFileTypes");
    auto* grid = new QGridLayout(group);
    for (int i = 0; i < 8; ++i) {
        FileTypeBoxes[i] = new QCheckBox(kFileTypes[i].Caption, group);
        FileTypeBoxes[i]->setObjectName(kFileTypes[i].CheckBox);
        FileTypeBoxes[i]->setProperty("Tag", 0);
        // Row is i % 4 and column i / 4, so box 5 lands in row 1 of the second column.
        grid->addWidget(FileTypeBoxes[i], i % 4, i / 4);  // two columns, top to bottom
    }
    auto* il = new QVBoxLayout(integration);
    il->addWidget(group);
    il->addStretch(1);
    PageControl->addTab(integration, "Integration");

    ButtonOK = new QPushButton("OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton("Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);

    // Enabling the filter box follows the visible selection while editing, not the committed Tag.
    connect(ComboBoxMethod, &QComboBox::currentIndexChanged, this,
            &TFormSettings::ComboBoxMethodChange);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormSettings::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormSettings::ButtonCancelClick);
}

TFormSettings::~TFormSettings() = default;

TCompressionSettings TFormSettings::CompressionSettings() const {
    TCompressionSettings s;
    // Reads the Tags, not the controls, so edits in an open dialog reach operations only after OK.
    s.MethodIndex = ComboBoxMethod->property("Tag").toInt();
    s.UseFilters = CheckBoxUseFilters->property("Tag").toInt() != 0;
    return s;
}

bool TFormSettings::FollowLinks() const { return CheckBoxFollowLinks->property("Tag").toInt() != 0; }

void TFormSettings::showEvent(QShowEvent* event) {
    // Each show starts on the first page and refills every control from the Tags before the base
    // class shows the dialog.
    PageControl->setCurrentIndex(0);
    FormShow();
    QDialog::showEvent(event);
}

void TFormSettings::FormShow() {
    // Restoring from the Tags discards edits from a cancelled session. ComboBoxMethodChange is
    // called directly because setCurrentIndex emits currentIndexChanged only when the index
    // actually changes.
    ComboBoxMethod->setCurrentIndex(ComboBoxMethod->property("Tag").toInt());
    ComboBoxMethodChange();
    CheckBoxUseFilters->setChecked(CheckBoxUseFilters->property("Tag").toInt() != 0);
    CheckBoxFollowLinks->setChecked(FollowLinks());
    // Reread every time: another program may have changed the defaults.
    for (int i = 0; i < 8; ++i)
        FileTypeBoxes[i]->setProperty("Tag", Store->IsAssociated(kFileTypes[i]) ? 1 : 0);
    // The Tags just reread from the store become both the checked state and the "before" values
    // that ButtonOKClick compares against.
    for (QCheckBox* box : FileTypeBoxes) box->setChecked(box->property("Tag").toInt() != 0);
}

void TFormSettings::ComboBoxMethodChange() {
    // Filters apply only to the methods that use them (BZip2, PPMd, Best).
    CheckBoxUseFilters->setEnabled(ComboBoxMethod->currentIndex() > 1);
}

void TFormSettings::ButtonOKClick() {
    // The compression Tags are committed before the try block, so they stay committed even when an
    // association write throws.
    ComboBoxMethod->setProperty("Tag", ComboBoxMethod->currentIndex());
    CheckBoxUseFilters->setProperty("Tag", CheckBoxUseFilters->isChecked() ? 1 : 0);
    CheckBoxFollowLinks->setProperty("Tag", CheckBoxFollowLinks->isChecked() ? 1 : 0);
    try {
        // The desktop files are written only when the Integration page was
        // changed: an OK on the Compression page leaves them alone.
        bool changed = false;
        // changed becomes true once any box differs from its Tag; after that the comparison is
        // skipped.
        for (const QCheckBox* box : FileTypeBoxes)
            changed = changed || (box->property("Tag").toInt() != 0) != box->isChecked();
        // The program entries are written before any default is set.
        if (changed) Store->WriteProgramEntries();
        for (int i = 0; i < 8; ++i)
            SetAssociation(FileTypeBoxes[i]->property("Tag").toInt() != 0,
                           FileTypeBoxes[i]->isChecked(), kFileTypes[i]);
    } catch (const std::exception& e) {
        // On failure the dialog is rejected first and then Failed carries the exception's text.
        // The association Tags keep the values read when the dialog opened.
        reject();
        emit Failed(QString::fromUtf8(e.what()));
        return;
    }
    accept();
}

void TFormSettings::SetAssociation(bool before, bool now, const TFileType& type) {
    // Unchanged types cause no store call; each change is followed by its own NotifyChanged.
    if (before == now) return;
    Store->SetDefault(type, now);
    Store->NotifyChanged();
}

void TFormSettings::ButtonCancelClick() { reject(); }

}  // namespace vur
