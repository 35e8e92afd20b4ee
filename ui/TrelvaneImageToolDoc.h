// The document of the window mode. It holds no data: it exists for the file
// commands, which change only its title and file name.
#pragma once

#include <QObject>
#include <QString>

class QIODevice;
class QWidget;

class CTrelvaneImageToolDoc : public QObject {
    Q_OBJECT

public:
    CTrelvaneImageToolDoc();
    ~CTrelvaneImageToolDoc() override;

    // Re-initialises the document: no file, titled "Untitled".
    virtual bool OnNewDocument();
    // Opens the file for reading and lets Serialize read it. False, with
    // error set, when the file cannot be opened or is not a regular file
    // (a pipe, a device, a folder): opening never waits.
    virtual bool OnOpenDocument(const QString& path, QString& error);
    // Writes the document to path (replacing the file whole). False, with
    // error set, when it cannot be written.
    virtual bool OnSaveDocument(const QString& path, QString& error);
    // The document's contents: there are none, so nothing is read or written.
    virtual void Serialize(QIODevice& file, bool storing);

    // Save (askForName false) and Save As (true): asks for a name when told
    // to or when the document has none, then saves. An unmodified document
    // is not written over its own file, which already holds it (the document
    // keeps nothing of a file it opened, so writing would only empty it).
    // Errors are shown to the user. True when the document was saved.
    bool DoSave(QWidget* parent, bool askForName);

    // The framework's modified flag: set by nothing in the program, cleared
    // by New, Open and Save.
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

    QString GetTitle() const { return m_title; }
    QString GetPathName() const { return m_pathName; }
    // The file the document belongs to; the title becomes the file's name.
    void SetPathName(const QString& path);
    // A title of the window's own (the viewer's file and place), without a file.
    void SetTitle(const QString& title);

signals:
    void titleChanged(const QString& title);
    // The document now belongs to this file (after Open or Save).
    void pathNameSet(const QString& path);

private:
    QString m_title;
    QString m_pathName;
    bool m_bModified = false;
};
