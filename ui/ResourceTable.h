// The window's resources: the string table (titles, prompts, indicator texts),
// the version block and the pictures, all compiled into the module from res/.
#pragma once

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

// Makes the compiled-in resources available; call once before load().
void initResources();

class ResourceTable {
public:
    // Reads the string table and the version block. False, with error set,
    // when either is missing or damaged.
    bool load(QString& error);

    // The string of that number; empty when the table has none.
    QString string(int id) const;
    // A command's prompt is "status-bar text\ntooltip"; either part may be empty.
    QString statusText(int id) const;
    QString toolTip(int id) const;
    // Field index (0 = window title ... 6 = file-type name) of the document
    // template string.
    QString documentString(int index) const;
    // A field of the version block ("FileVersion", "LegalCopyright" ...).
    QString versionField(const QString& key) const;

    // Eight 16 x 15 button images side by side; null when missing.
    static QPixmap toolbarImages();
    // The viewer's six 16 x 15 button images side by side; null when missing.
    static QPixmap viewerToolbarImages();
    static QIcon applicationIcon();
    static QIcon documentIcon();

private:
    QHash<int, QString> m_strings;
    QHash<QString, QString> m_version;
};

} // namespace ui
