/*
 * Builds a small about box with an icon, a version line, a rights line from the resources and an
 * OK button. The widgets have the dialog as parent, so Qt deletes them with it. OK runs accept,
 * which closes the dialog.
 */
#include "AboutDialog.h"

#include "ResourceTable.h"

#include "base/Version.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CAboutDialog::CAboutDialog(const ui::ResourceTable& resources, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About TrelvaneImageTool"));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(ui::ResourceTable::applicationIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto* version = new QLabel(QStringLiteral("TrelvaneImageTool Version ") + QLatin1String(base::kVersionMajorMinor), this);
    version->setObjectName(QStringLiteral("version"));
    // Keeps QLabel from guessing the format and reading text that looks like markup as rich text.
    version->setTextFormat(Qt::PlainText);
    auto* rights = new QLabel(resources.versionField(QStringLiteral("LegalCopyright")), this);
    rights->setObjectName(QStringLiteral("rights"));
    rights->setTextFormat(Qt::PlainText);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    // Icon and buttons span both rows, with the two text lines stacked between them.
    layout->addWidget(icon, 0, 0, 2, 1);
    layout->addWidget(version, 0, 1);
    layout->addWidget(rights, 1, 1);
    layout->addWidget(buttons, 0, 2, 2, 1, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    // Ties the dialog to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CAboutDialog::~CAboutDialog() = default;
