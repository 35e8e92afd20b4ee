/*
 * Reads text and pictures from the resources compiled into the program. initResources registers
 * them and has to run before load, which parses two JSON objects into hashes; the text lookups
 * then answer from those hashes alone. The picture functions are static and name their resource
 * files on each call, so they need the registration but not load.
 */
#include "ResourceTable.h"

#include "CommandIds.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initTrelvaneResources()
{
    Q_INIT_RESOURCE(TrelvaneImageTool);
    // The version block, generated at configure time.
    Q_INIT_RESOURCE(TrelvaneVersion);
}

namespace ui {

namespace {

const char kResourceRoot[] = ":/TrelvaneImageTool/";

bool readJsonObject(const QString& name, QJsonObject& object, QString& error)
{
    QFile file(kResourceRoot + name);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the resource %1 is missing").arg(name);
        return false;
    }
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Text that fails to parse gives a null document, so this one test refuses both bad JSON and
    // JSON whose top level is an array.
    if (!document.isObject()) {
        error = QStringLiteral("the resource %1 is damaged: %2").arg(name, parseError.errorString());
        return false;
    }
    object = document.object();
    return true;
}

QString promptPart(const QString& prompt, int part)
{
    // For "Open a file\nOpen", part 0 gives "Open a file" and part 1 gives "Open"; a part past the
    // last newline comes back empty, so a prompt without a tooltip needs no special case.
    return prompt.section(QLatin1Char('\n'), part, part);
}

} // namespace

void initResources()
{
    initTrelvaneResources();
}

bool ResourceTable::load(QString& error)
{
    QJsonObject strings, version;
    if (!readJsonObject(QStringLiteral("strings.json"), strings, error)
        || !readJsonObject(QStringLiteral("version.json"), version, error))
        return false;
    // Both files have parsed by now, so a missing or damaged one leaves the earlier tables
    // untouched. A bad key or value below stops midway, with the strings before it already stored.
    m_strings.clear();
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        bool isNumber = false;
        int id = it.key().toInt(&isNumber);
        if (!isNumber || !it.value().isString()) {
            error = QStringLiteral("the string table has a bad entry \"%1\"").arg(it.key());
            return false;
        }
        m_strings.insert(id, it.value().toString());
    }
    m_version.clear();
    for (auto it = version.begin(); it != version.end(); ++it)
        m_version.insert(it.key(), it.value().toString());
    return true;
}

QString ResourceTable::string(int id) const
{
    return m_strings.value(id);
}

QString ResourceTable::statusText(int id) const
{
    return promptPart(string(id), 0);
}

QString ResourceTable::toolTip(int id) const
{
    return promptPart(string(id), 1);
}

QString ResourceTable::documentString(int index) const
{
    return promptPart(string(IDR_MAINFRAME), index);
}

QString ResourceTable::versionField(const QString& key) const
{
    return m_version.value(key);
}

QPixmap ResourceTable::toolbarImages()
{
    return QPixmap(kResourceRoot + QStringLiteral("toolbar.png"));
}

QPixmap ResourceTable::viewerToolbarImages()
{
    return QPixmap(kResourceRoot + QStringLiteral("viewer-toolbar.png"));
}

QIcon ResourceTable::applicationIcon()
{
    QIcon icon;
    icon.addFile(kResourceRoot + QStringLiteral("icon-16.png"), QSize(16, 16));
    icon.addFile(kResourceRoot + QStringLiteral("icon-32.png"), QSize(32, 32));
    return icon;
}

QIcon ResourceTable::documentIcon()
{
    QIcon icon;
    icon.addFile(kResourceRoot + QStringLiteral("document-16.png"), QSize(16, 16));
    icon.addFile(kResourceRoot + QStringLiteral("document-32.png"), QSize(32, 32));
    return icon;
}

} // namespace ui
