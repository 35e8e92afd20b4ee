// Helpers for the window tests: one test class per ctest run, a window-mode
// application on fresh settings, and dialogs answered while they are modal.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>

class CMainFrame;
class CTrelvaneImageToolWindowApp;
class QAction;
class QWidget;

namespace uitest {

using TestFactory = std::function<std::unique_ptr<QObject>()>;
std::map<std::string, TestFactory>& registry();

struct Registration {
    Registration(const char* name, TestFactory factory) { registry()[name] = std::move(factory); }
};

// Registers a QtTest class; the test program runs the one its first argument names.
#define UI_TEST(Class) static uitest::Registration register##Class(#Class, [] { return std::make_unique<Class>(); });

// Removes every setting of the application.
void clearSettings();

// A window-mode application with its frame created and shown.
std::unique_ptr<CTrelvaneImageToolWindowApp> startApp();
CMainFrame& frameOf(CTrelvaneImageToolWindowApp& app);
QAction& action(CTrelvaneImageToolWindowApp& app, int id);

// While it lives, hands every modal dialog that opens to answer (once per
// dialog) and records its class name. The answer must close the dialog or
// open another one.
class ModalAnswerer : public QObject {
    Q_OBJECT

public:
    explicit ModalAnswerer(std::function<void(QWidget*)> answer);
    ~ModalAnswerer() override;
    const QStringList& Seen() const { return m_seen; }

private:
    void Poll();

    std::function<void(QWidget*)> m_answer;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_answered;
    QStringList m_seen;
};

// Common answers.
void reject(QWidget* dialog);
// A file dialog gets path and is accepted; a message box (replace the file?)
// answers Yes; anything else is accepted.
std::function<void(QWidget*)> choose(const QString& path);

// A fresh empty folder for the running test.
QString tempFolder(const QString& name);
QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& bytes);

} // namespace uitest
