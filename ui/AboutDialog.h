// The About box: the application's icon, name and version, the rights notice
// and OK. OK, Escape and the close box dismiss it.
#pragma once

#include <QDialog>

namespace ui {
class ResourceTable;
}

class CAboutDialog : public QDialog {
    Q_OBJECT

public:
    CAboutDialog(const ui::ResourceTable& resources, QWidget* parent = nullptr);
    ~CAboutDialog() override;
};
